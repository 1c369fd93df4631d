import { describe, expect, it } from 'vitest';
import type { WordImportDraftPayloadApi } from '@/shared/api';
import {
  buildDraftPayload,
  DRAFT_TOO_LARGE_MESSAGE,
  expectedParserVersion,
  itemQuestionDraft,
  NO_SOURCE_MESSAGE,
  recomputeResourceRefs,
  restoreDecision,
  restoredCounts,
  restoredItem,
  type DraftSource,
} from '@/views/wordImport/importDraft';
import { plainRichContent, reviewDefaults, type ReviewItem } from '@/views/wordImport/reviewItems';
import { buildWordReviewItems } from '@/views/wordImport/reviewItems';
import { FALLBACK_QUESTION_TYPES } from '@/shared/questionTypes';
import { offerDraftRestore } from '@/views/wordImport/draftRestore';
import { wordImportResult } from './support/wordImportFixtures';

function items(count: number): ReviewItem[] {
  const texts = Array.from({ length: count }, (_, index) => [`${index + 1}. 选`, 'A. 甲 B. 乙', '答案：A']).flat();
  return buildWordReviewItems(wordImportResult(texts), [], reviewDefaults([], null, null)).items;
}

const source: DraftSource = {
  fileName: ' ｔｅｓｔ.docx ',
  fileSize: 12.7,
  parserVersion: 'w1-ooxml-images-formulas-tables-7',
  importSessionId: 'session',
  recognizedCount: 1,
  omittedCount: 3,
  activeItemId: 'gone',
};

const img = (resourceId: string, nodeId: string) =>
  `<img data-resource-id="${resourceId}" data-node-id="${nodeId}" alt="x">`;

describe('the saved payload', () => {
  it('maps the page state and each item', () => {
    const [item] = items(1);
    item.optionIds = [item.optionIds[0]];
    item.duplicateCheckError = '失败';
    item.duplicateNeedsCheck = false;
    item.duplicateAction = 'skip';
    const payload = buildDraftPayload(source, [item], []);
    expect(payload).toMatchObject({
      schemaVersion: 1,
      sourceFileName: 'test.docx',
      sourceFileSize: 12,
      importSessionId: 'session',
      sourceItemCount: 4,
      omittedItemCount: 3,
      activeItemId: item.id,
    });
    const saved = payload.items[0];
    expect([saved.duplicateKind, saved.candidate, saved.action, saved.needsCheck, saved.checkError]).toEqual([
      'none',
      null,
      null,
      true,
      '失败',
    ]);
    expect(saved.payload.options.map((option) => [option.position, option.content.plainText])).toEqual([
      [0, '甲'],
      [1, '乙'],
    ]);
    expect(saved.payload.options[0].id).toBe(item.optionIds[0]);
    expect(saved.payload.options[1].id).toMatch(/^[0-9a-f-]{36}$/);
    expect(saved.payload.id).toBe(item.id);
  });

  it('drops options of a type without options', () => {
    const [item] = items(1);
    item.type = 'short_answer';
    expect(buildDraftPayload(source, [item], []).items[0].payload.options).toEqual([]);
  });

  it.each([
    ['more than 5000 items', () => Array<ReviewItem>(5001).fill(items(1)[0]), DRAFT_TOO_LARGE_MESSAGE],
    ['an ordinal above 5000', () => items(1).map((item) => ({ ...item, ordinal: 5001 })), DRAFT_TOO_LARGE_MESSAGE],
  ])('refuses %s', (_name, make, message) => {
    expect(() => buildDraftPayload(source, make(), [])).toThrow(message);
  });

  it('refuses a state without source file', () => {
    expect(() => buildDraftPayload(null, [], [])).toThrow(NO_SOURCE_MESSAGE);
  });
});

describe('the question an item becomes', () => {
  // Excel gives "正确"/"错误", Word the source's own word, document entry the letter: the bank
  // takes the letter the question editor writes.
  it.each([
    ['正确', ['正确', '错误'], 'A'],
    ['错误', ['正确', '错误'], 'B'],
    ['√', ['正确', '错误'], 'A'],
    ['FALSE', ['正确', '错误'], 'B'],
    ['错', ['错误', '正确'], 'A'],
    ['B', ['正确', '错误'], 'B'],
    ['AB', ['正确', '错误'], 'AB'],
    ['不一定', ['正确', '错误'], '不一定'],
  ])('a true/false answer "%s" with the options %j is stored as "%s"', (answer, options, stored) => {
    const [item] = items(1);
    Object.assign(item, {
      type: 'true_false',
      answer: plainRichContent(answer),
      options: options.map(plainRichContent),
    });
    expect(itemQuestionDraft(item, FALLBACK_QUESTION_TYPES).answer.plainText).toBe(stored);
  });

  it('keeps the answer of other choice types as it is', () => {
    const [item] = items(1);
    item.answer = plainRichContent('甲');
    expect(itemQuestionDraft(item, FALLBACK_QUESTION_TYPES).answer.plainText).toBe('甲');
  });
});

describe('recomputeResourceRefs', () => {
  it('keeps the references still in use, in slot and document order, preferring the node id', () => {
    const refs = recomputeResourceRefs({
      stem: { schemaVersion: 1, html: `<p>${img('r2', 'n2')}${img('r1', 'moved')}</p>`, plainText: '' },
      options: [{ schemaVersion: 1, html: img('r3', 'n3'), plainText: '' }],
      optionIds: ['o1'],
      answer: plainRichContent(''),
      explanation: { schemaVersion: 1, html: img('r4', 'n4'), plainText: '' },
      resourceRefs: [
        { nodeId: 'n1', resourceId: 'r1', contentSlot: 'stem', optionId: null },
        { nodeId: 'n2', resourceId: 'r2', contentSlot: 'stem', optionId: null },
        { nodeId: 'n3', resourceId: 'r3', contentSlot: 'option', optionId: 'other' },
        { nodeId: 'n4', resourceId: 'r4', contentSlot: 'explanation', optionId: null },
        { nodeId: 'n5', resourceId: 'r5', contentSlot: 'answer', optionId: null },
      ],
    });
    expect(refs.map((ref) => ref.nodeId)).toEqual(['n2', 'n1', 'n4']);
  });
});

describe('restoring', () => {
  it('reads an item back with sorted options and a due check', () => {
    const [item] = items(1);
    const saved = buildDraftPayload(source, [item], []).items[0];
    saved.payload.options.reverse();
    saved.candidate = {
      id: 'q',
      type: 'single_choice',
      stemPreview: '',
      subjectName: '',
      chapterName: '',
      similarityPercent: 90,
      contentVersion: 2,
    };
    saved.duplicateKind = 'suspected';
    saved.action = 'keep';
    saved.checkError = 'x';
    const restored = restoredItem(saved);
    expect([
      restored.options.map((o) => o.plainText),
      restored.optionIds,
      restored.duplicateKind,
      restored.duplicateAction,
      restored.duplicateNeedsCheck,
      restored.duplicateCheckError,
    ]).toEqual([['甲', '乙'], item.optionIds, 'suspected', 'keep', true, null]);
  });

  it.each([
    [
      { sourceItemCount: 6000, omittedItemCount: 1000 },
      2,
      { recognizedCount: 6000, omittedCount: 1000, total: 5000 },
      true,
    ],
    [{ sourceItemCount: null, omittedItemCount: 0 }, 2, { recognizedCount: 2, omittedCount: 0, total: 2 }, false],
  ])('counts %j', (counts, itemCount, expected, notice) => {
    const payload = { ...buildDraftPayload(source, items(itemCount), []), ...counts } as WordImportDraftPayloadApi;
    const result = restoredCounts(payload);
    expect(result).toMatchObject(expected);
    expect(result.notice !== null).toBe(notice);
  });

  it.each([
    ['book.XLSX', 'xlsx-text-v2'],
    [' 文档式批量录入.docx ', 'w1-ooxml-images-5'],
    ['book.docx', 'w1-ooxml-images-formulas-tables-7'],
  ])('expects %j from %s', (name, version) => {
    expect(expectedParserVersion(name)).toBe(version);
  });

  it.each([
    ['文档式批量录入.docx', 'w1-ooxml-images-5', true, 'restore'],
    ['文档式批量录入.docx', 'w1-ooxml-images-5', false, 'ask-restore'],
    ['文档式批量录入.docx', 'w1-ooxml-images-4', true, 'ask-outdated'],
    ['a.docx', 'w1-ooxml-images-5', false, 'ask-outdated'],
    ['a.xlsx', 'xlsx-text-v2', true, 'ask-restore'],
  ])('meets %s of %s (from document entry: %s) with %s', (sourceFileName, parserVersion, fromEntry, decision) => {
    const payload = { ...buildDraftPayload(source, [], []), sourceFileName, parserVersion };
    expect(restoreDecision(payload, fromEntry)).toBe(decision);
  });
});

describe('offering a draft found on opening', () => {
  const draft = (sourceFileName: string, parserVersion: string) => ({
    ...buildDraftPayload(source, items(2), []),
    sourceFileName,
    parserVersion,
  });
  it.each<[string, ReturnType<typeof draft>, 'remove' | 'keep' | null, boolean, string[]]>([
    [
      'deletes an outdated entry draft when told to',
      draft('文档式批量录入.docx', 'w1-ooxml-images-4'),
      'remove',
      true,
      [
        'choose:旧版文档录入草稿:删除旧草稿/仍恢复旧草稿',
        'remove',
        'success:旧版草稿已删除，请返回文档式批量录入重新识别。',
      ],
    ],
    [
      'restores a draft whose deletion fails',
      draft('a.docx', 'w1-ooxml-images-formulas-tables-7'),
      'remove',
      false,
      [
        'choose:恢复批量导入草稿:删除草稿/恢复草稿',
        'remove',
        'error:草稿删除失败。为避免覆盖数据，已改为恢复这份草稿。',
        'restore',
      ],
    ],
    [
      'restores a draft whose question is closed',
      draft('a.docx', 'w1-ooxml-images-formulas-tables-7'),
      null,
      true,
      ['choose:恢复批量导入草稿:删除草稿/恢复草稿', 'restore'],
    ],
  ])('%s', async (_name, saved, answer, removable, expected) => {
    const log: string[] = [];
    await offerDraftRestore(saved, false, {
      choose: async (choice) => {
        log.push(`choose:${choice.title}:${choice.actions.map((action) => action.text).join('/')}`);
        return answer;
      },
      remove: async () => {
        log.push('remove');
        if (!removable) throw new Error('locked');
      },
      restore: () => void log.push('restore'),
      success: (text) => void log.push(`success:${text}`),
      error: (text) => void log.push(`error:${text}`),
    });
    expect(log).toEqual(expected);
  });
});
