import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type {
  QuestionDuplicateBatchRequestApi,
  QuestionDuplicateCandidateApi,
  QuestionTypeApi,
  SaveQuestionTypeRequestApi,
} from '@/shared/api';
import { FALLBACK_QUESTION_TYPES } from '@/shared/questionTypes';
import { tickItems } from '@/views/wordImport/batchClassification';
import { dropRefusal, dropRefusalText, nameRefusal } from '@/views/wordImport/fileChoice';
import {
  CANCELLED_TEXT,
  chooseDuplicateAction,
  duplicateDialogRefusal,
  inBatchCandidate,
  PageDuplicateChecks,
  IDLE_PROGRESS,
  retryableItems,
  type RememberedActions,
} from '@/views/wordImport/importDuplicates';
import { CHECK_DUE_MESSAGE } from '@/views/wordImport/itemChecks';
import { plainRichContent, type ReviewItem } from '@/views/wordImport/reviewItems';
import {
  settleUnknownTags,
  settleUnknownTypes,
  splitDefaultOptions,
  unknownTagRows,
  unknownTypeRows,
} from '@/views/wordImport/unknownNames';
import { shortAnswerItems } from './support/wordImportFixtures';

const types = FALLBACK_QUESTION_TYPES;

function unknown(item: ReviewItem, name: string, behavior: ReviewItem['suggestedBehavior'], options: string[] = []) {
  item.detectedUnknownTypeName = name;
  item.suggestedBehavior = behavior;
  item.options = options.map(plainRichContent);
  item.optionIds = options.map((_, index) => `o${index}`);
  return item;
}

function savedType(request: SaveQuestionTypeRequestApi): QuestionTypeApi {
  return {
    ...types[0],
    code: `custom_${request.name}`,
    name: request.name,
    behavior: request.behavior,
    defaultOptions: request.defaultOptions ?? [],
    isBuiltin: false,
  };
}

describe('unknown question types', () => {
  it('groups the names, suggests a behaviour, default options and a mapping target', () => {
    const list = shortAnswerItems(['a', 'b', 'c', 'd']);
    unknown(list[0], '是非题', 'single_choice');
    unknown(list[1], '作图题', null);
    unknown(list[2], '是非题', 'open_response');
    expect(unknownTypeRows(list, types)).toEqual([
      {
        name: '是非题',
        count: 2,
        action: 'create',
        behavior: 'single_choice',
        defaultOptionsText: '正确\n错误',
        mapTo: 'single_choice',
      },
      {
        name: '作图题',
        count: 1,
        action: 'create',
        behavior: 'open_response',
        defaultOptionsText: '',
        mapTo: 'short_answer',
      },
    ]);
  });

  it.each([
    ['正确\n错误', ['正确', '错误']],
    [' 甲，乙、丙,甲 \r\n\n', ['甲', '乙', '丙']],
    ['', []],
  ])('splits default options %j', (text, expected) => {
    expect(splitDefaultOptions(text)).toEqual(expected);
  });

  it.each([
    ['a mapping without target', { action: 'map', mapTo: '' }, [], '请为所有映射项选择一个现有题型'],
    [
      'a choice type without two default options for items lacking options',
      { behavior: 'single_choice', defaultOptionsText: '对' },
      [],
      '题型“连线题”使用选择结构，请填写至少两个默认选项，供未带选项的题目使用。',
    ],
  ] as const)('refuses %s before saving anything', async (_why, change, options, warning) => {
    const list = [unknown(shortAnswerItems(['a'])[0], '连线题', 'open_response', [...options])];
    const rows = unknownTypeRows(list, types).map((row) => ({ ...row, ...change }));
    const save = vi.fn(async (request: SaveQuestionTypeRequestApi) => savedType(request));
    await expect(settleUnknownTypes(rows, list, types, save)).resolves.toBe(warning);
    expect(save).not.toHaveBeenCalled();
    expect(list[0].detectedUnknownTypeName).toBe('连线题');
  });

  it('creates a choice type and gives its default options to items lacking two options', async () => {
    const list = shortAnswerItems(['a', 'b', 'c']);
    unknown(list[0], '是非题', 'single_choice');
    unknown(list[1], '是非题', 'single_choice', ['对', '错']);
    unknown(list[2], '作图题', null);
    const rows = unknownTypeRows(list, types);
    rows[1] = { ...rows[1], action: 'map', mapTo: 'short_answer' };
    const save = vi.fn(async (request: SaveQuestionTypeRequestApi) => savedType(request));
    await expect(settleUnknownTypes(rows, list, types, save)).resolves.toBeNull();
    expect(save.mock.calls.map(([request]) => request)).toEqual([
      {
        code: null,
        name: '是非题',
        behavior: 'single_choice',
        aliases: [],
        defaultOptions: ['正确', '错误'],
        isEnabled: true,
      },
    ]);
    expect(list.map((item) => [item.type, item.options.map((option) => option.plainText), item.diagnostic])).toEqual([
      ['custom_是非题', ['正确', '错误'], CHECK_DUE_MESSAGE],
      ['custom_是非题', ['对', '错'], CHECK_DUE_MESSAGE],
      ['short_answer', [], CHECK_DUE_MESSAGE],
    ]);
    expect(list.every((item) => item.detectedUnknownTypeName === null && item.suggestedBehavior === null)).toBe(true);
    expect(new Set(list[0].optionIds).size).toBe(2);
  });

  it('fails on a mapping target that is gone', async () => {
    const list = [unknown(shortAnswerItems(['a'])[0], '作图题', null)];
    const rows = unknownTypeRows(list, types).map((row) => ({ ...row, action: 'map' as const, mapTo: 'gone' }));
    await expect(settleUnknownTypes(rows, list, types, vi.fn())).rejects.toThrow(
      '映射目标“gone”已经不存在，请刷新后重试。',
    );
  });
});

describe('unknown tags', () => {
  it('creates the ticked tags the bank lacks, links them once and drops the unticked ones', async () => {
    const list = shortAnswerItems(['a', 'b']);
    list[0].pendingTagNames = ['Energy', 'energy', '旧标签', '忽略'];
    list[1].pendingTagNames = ['ENERGY'];
    const rows = unknownTagRows(list);
    expect(rows.map((row) => [row.name, row.count, row.create])).toEqual([
      ['Energy', 2, true],
      ['旧标签', 1, true],
      ['忽略', 1, true],
    ]);
    rows[2].create = false;
    const created: string[] = [];
    const createTag = vi.fn(async (name: string) => (created.push(name), `new-${name}`));
    const existing = [{ id: 'old', name: '旧标签', questionCount: 0, sortOrder: 1 }];
    const message = await settleUnknownTags(rows, list, existing as never, types, createTag);
    expect(message).toBe('已确认并匹配 2 个新标签');
    expect(created).toEqual(['Energy']);
    expect(list.map((item) => [item.tagIds, item.pendingTagNames])).toEqual([
      [['new-Energy', 'old'], []],
      [['new-Energy'], []],
    ]);
  });

  it('says nothing was created when no row is ticked', async () => {
    const list = shortAnswerItems(['a']);
    list[0].pendingTagNames = ['x'];
    const rows = unknownTagRows(list).map((row) => ({ ...row, create: false }));
    await expect(settleUnknownTags(rows, list, [], types, vi.fn())).resolves.toBe('未创建新标签，继续题目审查');
    expect(list[0].tagIds).toEqual([]);
  });
});

const bank = (id = 'bank'): QuestionDuplicateCandidateApi => ({
  id,
  type: 'short_answer',
  stemPreview: '',
  subjectName: 'S',
  chapterName: 'C',
  similarityPercent: 90,
  contentVersion: 1,
  sourceKind: 'question',
});

function duplicates(): ReviewItem[] {
  const list = shortAnswerItems(['a', 'b', 'c', 'd', 'e']);
  list.forEach((item) =>
    Object.assign(item, { duplicateKind: 'suspected', duplicateCandidate: bank(), duplicateNeedsCheck: false }),
  );
  list[1].duplicateCandidate = inBatchCandidate(list[0]);
  list[2].duplicateKind = 'exact';
  list[3].selected = false;
  list[4].duplicateCheckError = 'x';
  return list;
}

describe('the duplicate dialog', () => {
  it.each([
    [{ dialogOpen: true, fullCheckRunning: true }, false, '请先处理当前打开的重复题。'],
    [{ dialogOpen: false, fullCheckRunning: true }, false, '整批重复题检查尚未完成，请等待进度结束后再选择处理方式。'],
    [{ dialogOpen: false, fullCheckRunning: false }, true, '这道题仍在执行重复检查，请稍候。'],
    [{ dialogOpen: false, fullCheckRunning: false }, false, null],
  ])('refuses to open with %j, item checking %s', (state, checking, refusal) => {
    const [item] = duplicates();
    item.duplicateChecking = checking;
    expect(duplicateDialogRefusal(item, state)).toBe(refusal);
  });

  it.each([
    ['skip for the kind', 0, 'skip', true, ['skip', 'skip', null, null, null], { suspected: 'skip' }],
    [
      'overwrite for the kind passes import candidates by',
      0,
      'overwrite',
      true,
      ['overwrite', null, null, null, null],
      { suspected: 'overwrite' },
    ],
    ['keep for this item alone', 1, 'keep', false, [null, 'keep', null, null, null], {}],
  ] as const)('gives %s', (_why, index, action, same, expected, remembered) => {
    const list = duplicates();
    const memory: RememberedActions = {};
    expect(chooseDuplicateAction(list[index], action, same, { items: list, remembered: memory, types })).toBeNull();
    expect(list.map((item) => item.duplicateAction)).toEqual(expected);
    expect(memory).toEqual(remembered);
    expect(list[index].status).toBe('ok');
  });

  it.each([
    ['a due item', 4, 'skip', '重复检查结果已变化，请重新检查后再选择处理方式。'],
    [
      'overwriting an import item',
      1,
      'overwrite',
      '批次内较早的题目尚未写入题库，不能使用“覆盖原题”；请选择跳过或继续保留。',
    ],
  ] as const)('refuses %s', (_why, index, action, warning) => {
    const list = duplicates();
    expect(chooseDuplicateAction(list[index], action, true, { items: list, remembered: {}, types })).toBe(warning);
    expect(list.every((item) => item.duplicateAction === null)).toBe(true);
  });
});

describe('ticking and file names', () => {
  it.each([
    ['only', [false, true, false, false]],
    ['same-type', [false, true, false, false]],
    ['from-here', [false, true, true, true]],
  ] as const)('ticks %s', (rule, expected) => {
    const list = shortAnswerItems(['a', 'b', 'c', 'd']);
    list[1].type = 'fill_blank';
    list[2].selected = false;
    tickItems(list, list[1], rule);
    expect(list.map((item) => item.selected)).toEqual(expected);
  });

  it.each([
    ['a.DOC', 'docx', null, { level: 'warning', text: '旧版 .doc 暂不支持，请先用 Word 或 WPS 另存为 .docx' }],
    ['a.xlsm', 'xlsx', null, { level: 'warning', text: '旧版 .xls 和带宏的 .xlsm 暂不支持，请先另存为 .xlsx' }],
    ['a.xlsx', 'docx', null, { level: 'error', text: '请选择 .docx 文件' }],
    ['a.docx', 'docx', 104_857_601, { level: 'error', text: '文件超过 100 MB 安全限制，请拆分后再导入' }],
    ['a.docx', 'docx', 104_857_600, null],
  ] as const)('judges %s as %s of %s bytes', (name, kind, size, expected) => {
    expect(nameRefusal(name, kind, size)).toEqual(expected);
  });

  it('refuses every dropped file, naming a bad name first', () => {
    expect(dropRefusal('题库.xlsx', 10)).toEqual({ level: 'warning', text: dropRefusalText() });
    expect(dropRefusal('题库.xls', 10).text).toBe('旧版 .xls 和带宏的 .xlsm 暂不支持，请先另存为 .xlsx');
  });
});

describe('the page checks', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function page(list: ReviewItem[]) {
    const pending: Array<() => void> = [];
    const requests: QuestionDuplicateBatchRequestApi[] = [];
    const backend = {
      checkQuestionDuplicatesBatch: vi.fn(
        (request: QuestionDuplicateBatchRequestApi) =>
          new Promise<never>((resolve) => {
            requests.push(request);
            pending.push(() =>
              (resolve as (value: unknown) => void)({
                items: request.items.map((entry) => ({
                  clientId: entry.clientId,
                  exactFingerprint: entry.clientId,
                  check: {
                    status: 'none',
                    candidate: null,
                    evaluatedCandidateCount: 0,
                    suspectedThresholdPercent: 80,
                    similarityMethod: 'x',
                  },
                })),
              }),
            );
          }),
      ),
      cancelQuestionDuplicateScan: vi.fn(async () => undefined),
    };
    const notices: string[] = [];
    const state = { progress: { ...IDLE_PROGRESS }, running: 0 };
    const checks = new PageDuplicateChecks(state, {
      backend,
      types: () => types,
      items: () => list,
      remembered: {},
      setNotice: (text) => notices.push(text),
    });
    return { checks, state, backend, pending, requests, notices };
  }

  it('queues a single check behind the running full check', async () => {
    const list = shortAnswerItems(['a', 'b']);
    const { checks, state, pending, requests } = page(list);
    const full = checks.full(list);
    const single = checks.single(list[0]);
    await vi.advanceTimersByTimeAsync(0);
    expect([state.running, requests.map((r) => r.mode)]).toEqual([1, ['full']]);
    pending.shift()!();
    await vi.advanceTimersByTimeAsync(0);
    pending.shift()!();
    await expect(full).resolves.toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    pending.shift()!();
    await expect(single).resolves.toBe(true);
    expect(requests.map((r) => [r.mode, r.items.length])).toEqual([
      ['full', 2],
      ['import', 2],
      ['full', 1],
    ]);
    expect(state).toEqual({ progress: IDLE_PROGRESS, running: 0 });
  });

  it('cancels a running check: items are due with the cancel text, the scan is cancelled', async () => {
    const list = shortAnswerItems(['a', 'b']);
    list[1].answer = plainRichContent('');
    const { checks, state, backend, pending, notices } = page(list);
    const full = checks.full(list);
    await vi.advanceTimersByTimeAsync(0);
    expect(checks.cancel(CANCELLED_TEXT)).toBe(true);
    expect(backend.cancelQuestionDuplicateScan).toHaveBeenCalledTimes(1);
    pending.shift()!();
    await expect(full).resolves.toBe(false);
    expect([list[0].duplicateChecking, list[0].duplicateNeedsCheck, list[0].diagnostic]).toEqual([
      false,
      true,
      CANCELLED_TEXT,
    ]);
    expect(list[1].duplicateCheckError).toBeNull();
    expect([state.running, notices]).toEqual([0, []]);
    expect(retryableItems(list, types)).toEqual([list[0]]);
    expect(checks.cancel(CANCELLED_TEXT)).toBe(false);
  });
});
