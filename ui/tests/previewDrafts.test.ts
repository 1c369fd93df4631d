// The browser preview's drafts, the Word import draft check and entry templates.
import { describe, expect, it } from 'vitest';
import type { WordImportDraftItemApi, WordImportDraftPayloadApi } from '@/shared/api';
import { defaultEntryTemplateConfig } from '@/shared/entryTemplates';
import { failure, newDraft, previewOn } from './support/previewStorage';

const refusal = (message: string, code = 'VALIDATION_ERROR') => ({ code, message });
const uuid = (n: number) => `0190aaaa-0000-4000-8000-${String(n).padStart(12, '0')}`;

describe('question drafts', () => {
  it('keeps one record per key, and marks an edit stale once its question moved on', async () => {
    const { backend, clock } = previewOn();
    // The editor sends a null base version for a new question; null counts as absent.
    const first = await backend.saveQuestionDraft(newDraft({ baseContentVersion: null }));
    clock.advance(5000);
    const second = await backend.saveQuestionDraft(newDraft({ baseContentVersion: null }));
    expect([second.id, second.draftKey, second.createdAt, second.updatedAt - first.updatedAt]).toEqual([
      first.id,
      'question:create',
      first.createdAt,
      5000,
    ]);
    expect(await failure(backend.saveQuestionDraft(newDraft({ baseContentVersion: 1 })))).toEqual(
      refusal('新增题目的草稿不能包含题目内容版本。'),
    );
    const edit = newDraft({
      questionId: 'question-4',
      baseContentVersion: 1,
      subjectId: 'subject-psychology',
      chapterId: 'chapter-psy-1',
    });
    await backend.saveQuestionDraft(edit);
    await backend.saveQuestion(edit);
    expect((await backend.getQuestionDraft('question-4'))?.stale).toBe(true);
    expect((await backend.initialize()).pendingDraftCount).toBe(2);
    await backend.deleteQuestionDraft();
    expect((await backend.listQuestionDrafts()).map((d) => d.draftKey)).toEqual(['question:question-4']);
  });
});

describe('the document-entry draft', () => {
  const typed = (count: number) => ({
    schemaVersion: 1,
    items: Array.from({ length: count }, (_, i) => ({ id: `i${i}`, ordinal: i + 1, payload: newDraft() })),
  });

  it('holds 1 to 100 new questions, or a free document under a checked template', async () => {
    const { backend } = previewOn();
    expect(await failure(backend.saveDocumentQuestionDraft(typed(101)))).toEqual(
      refusal('文档式录入一次必须保留 1 至 100 道题。'),
    );
    expect((await backend.saveDocumentQuestionDraft(typed(100))).payload.items).toHaveLength(100);
    const source = {
      schemaVersion: 2,
      editor: 'tiptap',
      editorVersion: '3',
      document: { type: 'doc' },
      html: '',
      plainText: '',
    };
    const config = { ...defaultEntryTemplateConfig, answerMarker: defaultEntryTemplateConfig.stemMarker };
    const free = {
      schemaVersion: 3,
      templateId: 't',
      templateNameSnapshot: '我的模板',
      templateConfigSnapshot: config,
      source,
    };
    expect(await failure(backend.saveDocumentQuestionDraft(free))).toEqual(
      refusal('自由文档录入草稿的数据版本或模板无效。'),
    );
    const saved = await backend.saveDocumentQuestionDraft({
      ...free,
      templateConfigSnapshot: defaultEntryTemplateConfig,
    });
    expect(saved.payload.schemaVersion).toBe(3);
  });
});

describe('the Word import draft', () => {
  const item = (n: number, overrides: Partial<WordImportDraftItemApi> = {}): WordImportDraftItemApi => ({
    id: uuid(n),
    ordinal: n,
    selected: true,
    payload: newDraft({ baseContentVersion: null }),
    status: 'ok',
    diagnostic: null,
    duplicateKind: 'none',
    candidate: null,
    action: null,
    needsCheck: false,
    checkError: null,
    ...overrides,
  });
  const payload = (
    items: WordImportDraftItemApi[],
    overrides: Partial<WordImportDraftPayloadApi> = {},
  ): WordImportDraftPayloadApi => ({
    schemaVersion: 1,
    sourceFileName: ' 期末试卷.DOCX ',
    sourceFileSize: 1024,
    parserVersion: 'w1',
    importSessionId: null,
    sourceItemCount: null,
    omittedItemCount: 0,
    activeItemId: null,
    items,
    ...overrides,
  });
  const candidate = {
    id: 'question-1',
    type: 'single_choice',
    stemPreview: '',
    subjectName: '',
    chapterName: '',
    similarityPercent: 100,
    contentVersion: 1,
  };

  it.each([
    [
      'counts that disagree',
      payload(
        [1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) => item(n)),
        { sourceItemCount: 10, omittedItemCount: 2 },
      ),
      'Word 导入草稿的原始识别数量、保留数量与未载入数量不一致。',
    ],
    [
      'a path as file name',
      payload([], { sourceFileName: 'C:\\a.docx' }),
      '来源文件必须是不含路径、以 .docx 结尾且不超过 255 个字符的文件名。',
    ],
    ['a repeated ordinal', payload([item(1), item(2, { ordinal: 1 })]), 'Word 导入草稿中存在重复的来源顺序号。'],
    ['a candidate with kind none', payload([item(1, { candidate })]), '第 1 项的重复类型与候选题不一致。'],
    ['an action without a duplicate', payload([item(1, { action: 'skip' })]), '第 1 项的重复题处理方式无效。'],
    [
      'an item that edits a question',
      payload([item(1, { payload: newDraft({ questionId: 'question-1' }) })]),
      '第 1 项必须是新增题目，不能携带题目 ID 或基础内容版本。',
    ],
    [
      'a reserved character in an option',
      payload([
        item(3, {
          ordinal: 7,
          payload: newDraft({
            options: [{ id: 'o', position: 0, content: { schemaVersion: 1, html: '', plainText: '\u001e' } }],
          }),
        }),
      ]),
      '第 7 项选项 1包含软件保留的控制字符，请删除后重试。',
    ],
  ])('refuses %s', async (_why, draft, message) => {
    const { backend } = previewOn();
    expect(await failure(backend.saveWordImportDraft(draft))).toEqual(refusal(message));
    expect(await backend.getWordImportDraft()).toBeNull();
  });

  it('stores the normalised payload, and every item of an import passes with null actions', async () => {
    const { backend, storage } = previewOn();
    const items = [1, 2, 3, 4, 5, 6, 7, 8].map((n) => item(n));
    items[1] = item(2, {
      duplicateKind: 'exact',
      candidate,
      action: 'skip',
      payload: newDraft({ stem: { schemaVersion: 1, html: '', plainText: '' } }),
    });
    const saved = await backend.saveWordImportDraft(
      payload(items, { sourceItemCount: 10, omittedItemCount: 2, activeItemId: uuid(2) }),
    );
    expect([saved.payload.sourceFileName, saved.payload.items.length]).toEqual(['期末试卷.DOCX', 8]);
    expect((await backend.initialize()).pendingDraftCount).toBe(1);
    expect((await previewOn(storage).backend.getWordImportDraft())?.payload.activeItemId).toBe(uuid(2));
  });
});

describe('entry templates', () => {
  it('adds up to 50 with the built-in one, and deleting the default brings the built-in back', async () => {
    const { backend } = previewOn();
    const save = (name: string, setAsDefault = false) =>
      backend.saveDocumentEntryTemplate({ id: null, name, config: { ...defaultEntryTemplateConfig }, setAsDefault });
    const first = await save('模板 1', true);
    for (let n = 2; n <= 49; n += 1) await save(`模板 ${n}`);
    expect(await failure(save('模板 50'))).toEqual(refusal('录题模板最多保存 50 套，请删除不再使用的模板后重试。'));
    expect(await failure(save(' 模板 1 '))).toEqual(refusal('录题模板最多保存 50 套，请删除不再使用的模板后重试。'));
    expect((await backend.listDocumentEntryTemplates())[0].id).toBe(first.id);
    await backend.deleteDocumentEntryTemplate(first.id);
    expect((await backend.listDocumentEntryTemplates())[0]).toMatchObject({ id: 'labeled_fields_v1', isDefault: true });
    expect(await failure(backend.deleteDocumentEntryTemplate('labeled_fields_v1'))).toEqual(
      refusal('系统默认模板不能删除。'),
    );
    expect(await failure(save('模板 2'))).toEqual(refusal('已经存在同名录题模板。'));
    const sameMarkers = { ...defaultEntryTemplateConfig, answerMarker: '题目：' };
    expect(
      await failure(
        backend.saveDocumentEntryTemplate({ id: null, name: '新', config: sameMarkers, setAsDefault: false }),
      ),
    ).toEqual(refusal('四个字段标记不能相同。'));
  });
});
