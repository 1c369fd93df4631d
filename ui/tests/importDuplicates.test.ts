import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type {
  QuestionDuplicateBatchRequestApi,
  QuestionDuplicateCandidateApi,
  QuestionDuplicateCheckApi,
} from '@/shared/api';
import {
  applyRememberedAction,
  checkPercentage,
  checkProgressText,
  CONTENT_CHANGED_MESSAGE,
  inBatchCandidate,
  mergeInBatchResult,
  runDuplicateCheck,
  type CheckProgress,
  type DuplicateCheckContext,
} from '@/views/wordImport/importDuplicates';
import { wordImportResult } from './support/wordImportFixtures';
import { buildWordReviewItems, plainRichContent, type ReviewItem } from '@/views/wordImport/reviewItems';

const subjects = [
  {
    id: 's',
    name: 'S',
    sortOrder: 1,
    questionCount: 0,
    lastAccessedAt: null,
    chapters: [{ id: 'c', subjectId: 's', name: 'C', sortOrder: 1, questionCount: 0, lastAccessedAt: null }],
  },
];

function items(stems: string[]): ReviewItem[] {
  const texts = stems.flatMap((stem, index) => [`${index + 1}. ${stem}`, '答案：是']);
  return buildWordReviewItems(wordImportResult(texts), [], { subjectId: subjects[0].id, chapterId: 'c' }).items;
}

const bankCandidate = (similarityPercent = 100, id = 'bank'): QuestionDuplicateCandidateApi => ({
  id,
  type: 'short_answer',
  stemPreview: '',
  subjectName: 'S',
  chapterName: 'C',
  similarityPercent,
  contentVersion: 1,
  sourceKind: 'question',
});
const check = (
  status: QuestionDuplicateCheckApi['status'],
  candidate: QuestionDuplicateCandidateApi | null = null,
): QuestionDuplicateCheckApi => ({
  status,
  candidate,
  evaluatedCandidateCount: 0,
  suspectedThresholdPercent: 80,
  similarityMethod: 'x',
});

function context(list: ReviewItem[], answer: (request: QuestionDuplicateBatchRequestApi) => Promise<unknown>) {
  const progress: CheckProgress[] = [];
  const ctx: DuplicateCheckContext = {
    backend: {
      checkQuestionDuplicatesBatch: vi.fn(answer) as DuplicateCheckContext['backend']['checkQuestionDuplicatesBatch'],
      cancelQuestionDuplicateScan: vi.fn(async () => undefined),
    },
    types: [],
    currentItems: () => list,
    isCurrent: () => true,
    remembered: {},
    onProgress: (p) => progress.push(p),
    registerScan: () => {},
  };
  return { ctx, progress };
}

/** The core's answer: every item gets the same fingerprint as its stem, in-batch finds nothing. */
const byStem = async (request: QuestionDuplicateBatchRequestApi) => ({
  items: request.items.map((entry) => ({
    clientId: entry.clientId,
    exactFingerprint: entry.draft.stem.plainText,
    check: check('none'),
  })),
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('runDuplicateCheck', () => {
  it('makes the second of two items with one fingerprint an exact duplicate of the first', async () => {
    const list = items(['同一题', '别的题', '同一题']);
    const { ctx, progress } = context(list, byStem);
    await expect(runDuplicateCheck(list, ctx)).resolves.toEqual({ ok: true, notice: null });
    expect(list.map((item) => item.duplicateKind)).toEqual(['none', 'none', 'exact']);
    expect(list[2].duplicateCandidate).toMatchObject({
      id: list[0].id,
      subjectName: '本批导入',
      chapterName: '第 1 题',
      sourceKind: 'import-item',
      sourceOrdinal: 1,
    });
    expect(list.map((item) => [item.status, item.duplicateNeedsCheck, item.duplicateChecking])).toEqual([
      ['ok', false, false],
      ['ok', false, false],
      ['warning', false, false],
    ]);
    expect(progress.map(checkPercentage)).toEqual([0, 50, 50, 100]);
    expect(
      (ctx.backend.checkQuestionDuplicatesBatch as ReturnType<typeof vi.fn>).mock.calls.map(([r]) => r.mode),
    ).toEqual(['full', 'import']);
  });

  it('fails the whole check when a stem is edited during it', async () => {
    const list = items(['一', '二']);
    const { ctx } = context(list, async (request) => {
      list[0].stem = plainRichContent('改了');
      return byStem(request);
    });
    const outcome = await runDuplicateCheck(list, ctx);
    expect(outcome).toEqual({ ok: false, notice: CONTENT_CHANGED_MESSAGE });
    expect(list.map((item) => [item.duplicateNeedsCheck, item.duplicateCheckError, item.status])).toEqual([
      [true, CONTENT_CHANGED_MESSAGE, 'warning'],
      [true, CONTENT_CHANGED_MESSAGE, 'warning'],
    ]);
  });

  it('cancels the scan and reports a failed request with the retry notice', async () => {
    const list = items(['一']);
    const { ctx } = context(list, async () => Promise.reject(new Error('busy')));
    const outcome = await runDuplicateCheck(list, ctx);
    expect(outcome.notice).toBe('重复题检查失败：busy 本批题目均未通过完整检查，可点击“重试检查”继续。');
    expect(ctx.backend.cancelQuestionDuplicateScan).toHaveBeenCalledTimes(1);
  });

  it('stops waiting after 30 s', async () => {
    const list = items(['一']);
    const { ctx } = context(list, () => new Promise(() => {}));
    const running = runDuplicateCheck(list, ctx);
    await vi.advanceTimersByTimeAsync(30_000);
    expect((await running).notice).toMatch(/^重复题检查失败：重复检查超过 30 秒，已停止等待。/);
  });

  it('leaves items with a check message out', async () => {
    const list = items(['一']);
    list[0].answer = plainRichContent('');
    const { ctx } = context(list, byStem);
    await runDuplicateCheck(list, ctx);
    expect(ctx.backend.checkQuestionDuplicatesBatch).not.toHaveBeenCalled();
  });
});

describe('remembered actions and merging', () => {
  it('never gives overwrite to an item whose candidate is an import item', () => {
    const [first, second, third] = items(['a', 'b', 'c']);
    second.duplicateKind = 'suspected';
    second.duplicateCandidate = inBatchCandidate(first);
    third.duplicateKind = 'suspected';
    third.duplicateCandidate = bankCandidate(90);
    applyRememberedAction(second, { suspected: 'overwrite' });
    applyRememberedAction(third, { suspected: 'overwrite' });
    expect([second.duplicateAction, third.duplicateAction]).toEqual([null, 'overwrite']);
  });

  it.each([
    ['an exact bank duplicate keeps it', 'exact', 100, check('exact', bankCandidate(100, 'other')), 'bank'],
    ['none changes nothing', 'suspected', 85, check('none'), 'bank'],
    ['exact replaces suspected', 'suspected', 85, check('exact', bankCandidate(100, 'other')), 'other'],
    ['a more similar suspected replaces', 'suspected', 85, check('suspected', bankCandidate(95, 'other')), 'other'],
    ['a less similar suspected does not', 'suspected', 85, check('suspected', bankCandidate(81, 'other')), 'bank'],
  ] as const)('%s', (_name, kind, similarity, result, candidateId) => {
    const [item] = items(['a']);
    item.duplicateKind = kind;
    item.duplicateCandidate = bankCandidate(similarity);
    item.duplicateAction = 'keep';
    mergeInBatchResult(item, result);
    expect(item.duplicateCandidate?.id).toBe(candidateId);
    expect(item.duplicateAction).toBe(candidateId === 'bank' ? 'keep' : null);
  });

  it('cuts a long stem preview to 160 characters', () => {
    const [item] = items(['x'.repeat(170)]);
    expect(inBatchCandidate(item).stemPreview).toBe(`${'x'.repeat(160)}…`);
  });

  it.each([
    [{ phase: 'database', completed: 5, total: 10, withInBatchPass: false }, 50, '正在与题库查重 5/10'],
    [{ phase: 'database', completed: 5, total: 10, withInBatchPass: true }, 25, '正在与题库查重 5/10'],
    [{ phase: 'import-batch', completed: 20, total: 10, withInBatchPass: true }, 100, '正在检查本批次内部重复 20/10'],
    [{ phase: 'idle', completed: 0, total: 0, withInBatchPass: false }, 0, '正在准备重复题检查'],
  ] as const)('progress %j', (progress, percentage, text) => {
    expect([checkPercentage(progress), checkProgressText(progress)]).toEqual([percentage, text]);
  });
});
