import { describe, expect, it, vi } from 'vitest';
import type { JSONContent } from '@tiptap/core';
import type {
  DocumentEntryTemplateApi,
  DocumentEntryTemplateConfigApi,
  QuestionDraftApi,
  RichContentApi,
} from '@/shared/api';
import { emptyRichContent, richContentFromText } from '@/components/richText/richContent';
import {
  defaultEntryTemplateConfig,
  recognizeDocumentQuestions,
  type RecognitionResult,
} from '@/views/documentEntry/documentTemplateRecognition';
import {
  builtInEntryTemplate,
  checkEntryTemplateConfig,
  convertEntryMarkers,
  documentFromDraftItems,
  entryTemplateFormError,
  entryTemplateGuideText,
  withTemplate,
  withoutTemplate,
} from '@/views/documentEntry/entryTemplates';
import {
  buildReviewDraftPayload,
  diagnosticText,
  handOverToReview,
  reviewLimitProblem,
  type HandOverSteps,
} from '@/views/documentEntry/handover';
import { clampZoom, documentCounts, fitPageZoom, fitWidthZoom } from '@/views/documentEntry/sheetMetrics';

const text = (value: string, marks?: JSONContent['marks']): JSONContent =>
  marks ? { type: 'text', text: value, marks } : { type: 'text', text: value };
const paragraph = (...children: JSONContent[]): JSONContent => ({ type: 'paragraph', content: children });
const hardBreak: JSONContent = { type: 'hardBreak' };

function editorValue(blocks: JSONContent[], plainText: string): RichContentApi {
  return { ...emptyRichContent(), document: { type: 'doc', content: blocks }, html: '<p>old</p>', plainText };
}

const config = (change: Partial<DocumentEntryTemplateConfigApi> = {}): DocumentEntryTemplateConfigApi => ({
  ...defaultEntryTemplateConfig,
  ...change,
});

describe('entryTemplateGuideText', () => {
  it('reads line by line as the built-in template shows it', () => {
    expect(entryTemplateGuideText(builtInEntryTemplate().config)).toBe(
      [
        '题型：可不填，软件会根据选项和答案自动识别',
        '题目：这里输入题目的题干',
        'A. 这里输入选项 A（选择题时填写）',
        'B. 这里输入选项 B（选择题时填写）',
        'C. 这里输入选项 C（选择题时填写）',
        'D. 这里输入选项 D（选择题时填写）',
        '答案：A',
        '解析：这里输入解析，可以不填',
        '',
        '---',
        '',
        '题型：可不填',
        '2. 这里输入题目的题干',
        '答案：这里输入参考答案',
        '解析：这里输入解析，可以不填',
      ].join('\n'),
    );
  });

  it('keeps one blank line without a separator and starts the second example with the stem marker without numbers', () => {
    const guide = entryTemplateGuideText(
      config({ questionSeparator: '', recognizeQuestionNumbers: false, optionStyle: 'letter_brackets' }),
    );
    expect(guide).toContain('【A】这里输入选项 A（选择题时填写）');
    expect(guide).toContain('解析：这里输入解析，可以不填\n\n题型：可不填\n题目：这里输入题目的题干');
  });
});

describe('checkEntryTemplateConfig', () => {
  const cases: [string, Partial<DocumentEntryTemplateConfigApi>, string][] = [
    ['the built-in configuration passes', {}, ''],
    ['only version 1 exists', { schemaVersion: 2 }, '录题模板的数据版本无效。'],
    ['ideographic spaces only are blank', { typeMarker: '\u3000 ' }, '题型标记不能为空。'],
    ['24 characters pass', { stemMarker: '问'.repeat(23) + '：' }, ''],
    ['25 characters fail', { stemMarker: '问'.repeat(24) + '：' }, '题目标记不能超过 24 个字符。'],
    ['code points count, not UTF-16 units', { stemMarker: '𠀀'.repeat(24) }, ''],
    ['a tab inside a marker fails', { answerMarker: '答\t案：' }, '答案标记不能包含换行或控制字符。'],
    ['Q and q are the same key', { stemMarker: 'Q', answerMarker: 'q' }, '四个字段标记不能相同。'],
    ['full width folds to the same key', { stemMarker: 'Ｑ', answerMarker: 'q' }, '四个字段标记不能相同。'],
    [
      'inner blanks are dropped from the key',
      { answerMarker: '答 案：', explanationMarker: '答案：' },
      '四个字段标记不能相同。',
    ],
    [
      'one marker starting another fails',
      { answerMarker: '题目：答' },
      '字段标记之间不能互为开头，否则识别时无法区分。',
    ],
    ['an unknown option style fails', { optionStyle: 'roman' as never }, '选项格式无效。'],
    ['a separator may be empty', { questionSeparator: '' }, ''],
    ['a long separator fails', { questionSeparator: '-'.repeat(25) }, '题目分隔线不能超过 24 个字符。'],
    ['a separator with DEL fails', { questionSeparator: '--\u007f' }, '题目分隔线不能包含换行或控制字符。'],
    ['a prompt of 101 characters fails', { optionPrompt: '字'.repeat(101) }, '选项提示不能超过 100 个字符。'],
    ['a prompt with a line feed fails', { explanationPrompt: '一\n二' }, '解析提示不能包含换行或控制字符。'],
  ];
  it.each(cases)('%s', (_reason, change, message) => {
    expect(checkEntryTemplateConfig(config(change))).toBe(message);
  });

  it('checks the name before the configuration', () => {
    expect(entryTemplateFormError('  ', config({ schemaVersion: 2 }))).toBe('请填写模板名称。');
    expect(entryTemplateFormError('名'.repeat(41), config())).toBe('模板名称不能超过 40 个字符。');
    expect(entryTemplateFormError(` ${'名'.repeat(40)} `, config({ schemaVersion: 2 }))).toBe(
      '录题模板的数据版本无效。',
    );
  });
});

describe('the template list', () => {
  const user = (id: string, isDefault = false): DocumentEntryTemplateApi => ({
    ...builtInEntryTemplate(),
    id,
    name: id,
    isBuiltIn: false,
    isDefault,
  });

  it('moves the default mark to a saved default and replaces an entry of the same id', () => {
    const list = withTemplate([builtInEntryTemplate(), user('a')], { ...user('a', true), name: '新' });
    expect(list.map((t) => [t.id, t.name, t.isDefault])).toEqual([
      ['labeled_fields_v1', '默认字段模板', false],
      ['a', '新', true],
    ]);
  });

  it('gives the default back to the built-in template when the default is deleted', () => {
    const list = withoutTemplate([{ ...builtInEntryTemplate(), isDefault: false }, user('a', true), user('b')], 'a');
    expect(list.map((t) => [t.id, t.isDefault])).toEqual([
      ['labeled_fields_v1', true],
      ['b', false],
    ]);
  });
});

describe('convertEntryMarkers', () => {
  const to = config({ stemMarker: '【题干】', optionStyle: 'letter_brackets', questionSeparator: '***' });

  it('rewrites the old template own forms line by line and counts the changed lines', () => {
    const source = editorValue(
      [
        paragraph(text('题目：'), text('1+1', [{ type: 'bold' }])),
        paragraph(text('题干：默认写法不动')),
        paragraph(text('A. 一'), hardBreak, text('  B. 二')),
        paragraph(text('答案：B\n解析：略')),
        paragraph(text(' --- ')),
        paragraph(text('普通的一行')),
      ],
      '题目：1+1\n\n题干：默认写法不动',
    );
    const { content, count } = convertEntryMarkers(source, defaultEntryTemplateConfig, to);
    expect(count).toBe(4);
    expect((content.document as JSONContent).content).toEqual([
      paragraph(text('【题干】'), text('1+1', [{ type: 'bold' }])),
      paragraph(text('题干：默认写法不动')),
      paragraph(text('【A】一'), hardBreak, text('  【B】二')),
      paragraph(text('答案：B\n解析：略')),
      paragraph(text('***')),
      paragraph(text('普通的一行')),
    ]);
    expect(content.plainText).toBe('【题干】1+1\n\n题干：默认写法不动');
    expect(content.html).toBe('<p>old</p>');
  });

  it('puts the new marker in front of what remains of the first text node', () => {
    const source = editorValue([paragraph(text('题', [{ type: 'italic' }]), text('目：甲'))], '');
    const { content } = convertEntryMarkers(source, defaultEntryTemplateConfig, to);
    expect((content.document as JSONContent).content).toEqual([
      paragraph(text('【题干】', [{ type: 'italic' }]), text('甲')),
    ]);
  });

  it('counts the plain text lines of a value that is no editor document', () => {
    const source: RichContentApi = { schemaVersion: 1, html: '', plainText: '题目：甲\n答案：乙\nA. 丙' };
    const { content, count } = convertEntryMarkers(source, defaultEntryTemplateConfig, to);
    expect([content.plainText, count]).toEqual(['【题干】甲\n答案：乙\n【A】丙', 2]);
  });
});

describe('documentFromDraftItems', () => {
  const draft = (
    type: string,
    stem: string,
    options: string[],
    answer: string,
    explanation = '',
  ): QuestionDraftApi => ({
    id: null,
    questionId: null,
    type,
    stem: richContentFromText(stem),
    options: options.map((option, position) => ({
      id: `o${position}`,
      position,
      content: richContentFromText(option),
    })),
    answer: richContentFromText(answer),
    explanation: explanation ? richContentFromText(explanation) : emptyRichContent(),
    subjectId: '',
    chapterId: '',
    tagIds: [],
    resourceRefs: [],
    baseContentVersion: null,
  });

  it('writes each block under the built-in markers and reads back as the same questions', () => {
    const items = [
      { id: 'a', ordinal: 1, payload: draft('single_choice', '1+1=?', ['1', '2'], 'B', '因为') },
      { id: 'b', ordinal: 2, payload: draft('short_answer', '说明\n原因', [], '略') },
    ];
    items[1].payload.stem.plainText = '说明\n原因';
    const names: Record<string, string> = { single_choice: '单选题', short_answer: '简答题' };
    const value = documentFromDraftItems(items, (code) => names[code] ?? code);
    expect(value.plainText).toBe(
      '题型：单选题\n题目：1+1=?\nA. 1\nB. 2\n答案：B\n解析：因为\n\n题型：简答题\n题目：说明\n原因\n答案：略',
    );
    expect(value.html.startsWith('<p>题型：单选题</p><p>题目：1+1=?</p>')).toBe(true);
    expect(value.html).toContain('<p>解析：因为</p><p><br></p><p>题型：简答题</p>');
    const recognized = recognizeDocumentQuestions(value).questions;
    expect(recognized.map((q) => [q.type, q.draft.stem.plainText, q.issues.length])).toEqual([
      ['single_choice', '1+1=?', 0],
      ['short_answer', '说明\n原因', 0],
    ]);
  });
});

describe('the hand-over payload', () => {
  const image = (nodeId: string): JSONContent => ({
    type: 'image',
    attrs: { src: null, alt: null, title: null, width: null, height: null, resourceId: 'r1', nodeId },
  });

  function recognizedWithImages(): RecognitionResult {
    const source = editorValue(
      [
        paragraph(text('题目：看图'), image('n1')),
        paragraph(text('答案：'), image('n1')),
        paragraph(text('---')),
        paragraph(text('题目：'), image('n1'), image('n2')),
        paragraph(text('答案：乙')),
      ],
      '题目：看图\n答案：\n---\n题目：\n答案：乙',
    );
    return recognizeDocumentQuestions(source);
  }

  it('gives every repeated picture node a fresh id and leaves first uses alone', () => {
    const payload = buildReviewDraftPayload(recognizedWithImages(), '{"x":"文"}', { subjectId: 's', chapterId: 'c' });
    const ids = payload.items.flatMap((item) =>
      [item.payload.stem, item.payload.answer].flatMap((slot) =>
        [...slot.html.matchAll(/data-node-id="([^"]+)"/g)].map((m) => m[1]),
      ),
    );
    expect(ids).toHaveLength(4);
    expect(new Set(ids).size).toBe(4);
    expect([ids[0], ids[3]]).toEqual(['n1', 'n2']);
    expect(JSON.stringify(payload.items[0].payload.answer.document)).toContain(ids[1]);
  });

  it('fills the review record from the recognition', () => {
    const result = recognizeDocumentQuestions(
      editorValue([paragraph(text('题目：甲')), paragraph(text('答案：乙'))], '题目：甲\n答案：乙'),
    );
    const payload = buildReviewDraftPayload(result, '{"x":"文"}', { subjectId: 's', chapterId: 'c' });
    const [item] = payload.items;
    expect(payload).toMatchObject({
      schemaVersion: 1,
      sourceFileName: '文档式批量录入.docx',
      sourceFileSize: 11,
      parserVersion: 'w1-ooxml-images-5',
      importSessionId: null,
      sourceItemCount: 1,
      omittedItemCount: 0,
      activeItemId: item.id,
    });
    expect(item).toMatchObject({
      ordinal: 1,
      selected: true,
      status: 'warning',
      diagnostic: '第 1 行：未提供有效题型，软件自动识别为“简答题”。',
      duplicateKind: 'none',
      candidate: null,
      action: null,
      needsCheck: true,
      checkError: null,
      payload: { type: 'short_answer', subjectId: 's', chapterId: 'c', tagIds: [], resourceRefs: [], questionId: null },
    });
  });

  it('cuts diagnostics to 4000 characters and turns control characters into spaces', () => {
    const issues = [
      { severity: 'warning' as const, line: 1, message: `无法识别题型“a\u0007b\u0085c”` },
      { severity: 'error' as const, line: 2, message: '𠀀'.repeat(5000) },
    ];
    const note = diagnosticText(issues)!;
    expect(note.startsWith('第 1 行：无法识别题型“a b c”；第 2 行：𠀀')).toBe(true);
    expect([...note]).toHaveLength(4000);
    expect(note.endsWith('𠀀')).toBe(true);
    expect(diagnosticText([])).toBeNull();
    const stops = [
      { severity: 'error' as const, line: 3, message: '缺少题干内容。' },
      { severity: 'warning' as const, line: 11, message: '选项不足两个；' },
      { severity: 'warning' as const, line: 12, message: '答案为空' },
    ];
    expect(diagnosticText(stops)).toBe('第 3 行：缺少题干内容；第 11 行：选项不足两个；第 12 行：答案为空。');
  });

  it('refuses more questions than one review draft holds before anything is asked', () => {
    expect(reviewLimitProblem(5000)).toBeNull();
    expect(reviewLimitProblem(5001)).toBe('本次识别到 5001 道题，一次最多转入 5000 道题审查，请把文档拆分后分批识别。');
  });
});

describe('handOverToReview', () => {
  function steps(change: Partial<HandOverSteps> = {}) {
    const calls: string[] = [];
    const record = (name: string, value?: unknown) =>
      vi.fn(async (...args: unknown[]) => {
        calls.push(args.length > 0 ? `${name}(${args.map(String).join(',')})` : name);
        return value;
      });
    const base: HandOverSteps = {
      getWordImportDraft: record('get', { payload: { sourceFileName: '期中.docx' } }) as never,
      deleteWordImportDraft: record('deleteReview'),
      saveWordImportDraft: record('saveReview'),
      confirmReplace: record('confirm', true) as never,
      discardDocumentDraft: record('discardDocument') as never,
      adjustPendingDraftCount: (delta) => void calls.push(`pending(${delta})`),
      clearDirty: () => void calls.push('clean'),
      openReview: record('open'),
      warning: (message) => void calls.push(`warning:${message}`),
      error: (message) => void calls.push(`error:${message}`),
    };
    return { calls, steps: { ...base, ...change } };
  }
  const payload = {} as never;

  it('replaces the review draft, then discards the document draft, then opens the review', async () => {
    const { calls, steps: s } = steps();
    expect(await handOverToReview(payload, s)).toBe('done');
    expect(calls).toEqual([
      'get',
      'confirm(期中.docx)',
      'deleteReview',
      'pending(-1)',
      'saveReview([object Object])',
      'pending(1)',
      'clean',
      'discardDocument',
      'open',
    ]);
  });

  it('keeps both drafts when the replacement is declined', async () => {
    const { calls, steps: s } = steps({ confirmReplace: async () => false });
    expect(await handOverToReview(payload, s)).toBe('declined');
    expect(calls).toEqual(['get']);
  });

  it('keeps the document draft when the review draft cannot be stored', async () => {
    const { calls, steps: s } = steps({
      getWordImportDraft: async () => null,
      saveWordImportDraft: async () => Promise.reject({ code: 'VALIDATION_ERROR', message: '第 1 项无效。' }),
    });
    expect(await handOverToReview(payload, s)).toBe('failed');
    expect(calls).toEqual(['error:第 1 项无效。']);
  });

  it('still opens the review when only the document draft could not be removed', async () => {
    const { calls, steps: s } = steps({
      getWordImportDraft: async () => null,
      discardDocumentDraft: async () => Promise.reject(new Error('')),
    });
    expect(await handOverToReview(payload, s)).toBe('done');
    expect(calls.slice(-2)).toEqual(['warning:识别结果已经安全保存，但原始文档草稿暂时没有清理。', 'open']);
  });
});

describe('the sheet', () => {
  it.each([
    ['rounds to a multiple of 5', 77, 75],
    ['stops at 150', 155, 150],
    ['stops at 40', 12, 40],
  ])('zoom %s', (_reason, value, zoom) => expect(clampZoom(value)).toBe(zoom));

  it('fits the width and the page of the area around the sheet', () => {
    expect(fitWidthZoom(1000)).toBe(120);
    expect(fitWidthZoom()).toBe(110);
    expect(fitWidthZoom(100)).toBe(40);
    expect(fitPageZoom(1000, 720)).toBe(60);
  });

  it('counts lines by blocks, hard breaks and text line breaks', () => {
    const value = editorValue(
      [paragraph(text('a'), hardBreak, text('b\nc')), { type: 'paragraph' }, { type: 'table', content: [] }],
      'a\nb\nc',
    );
    expect(documentCounts(value)).toEqual({ lines: 5, characters: 5 });
    expect(documentCounts({ schemaVersion: 1, html: '', plainText: '' })).toEqual({ lines: 1, characters: 0 });
    expect(documentCounts({ schemaVersion: 1, html: '', plainText: 'a\r\nb' }).lines).toBe(2);
  });
});
