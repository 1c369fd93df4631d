// The browser preview's taxonomy, question types, questions and random draw.
import { describe, expect, it } from 'vitest';
import type { QuestionFiltersApi } from '@/shared/api';
import { failure, newDraft, previewOn } from './support/previewStorage';

const filters = (overrides: Partial<QuestionFiltersApi> = {}): QuestionFiltersApi => ({
  keyword: '',
  subjectId: null,
  chapterId: null,
  type: null,
  tagIds: [],
  tagMatchMode: 'all',
  usage: 'all',
  deleted: false,
  page: 1,
  pageSize: 50,
  ...overrides,
});

const refusal = (message: string, code = 'VALIDATION_ERROR') => ({ code, message });

describe('taxonomy', () => {
  type Row = [why: string, method: string, params: unknown[], expected: { code: string; message: string }];
  const order = (a: number, b: number) => [
    { id: 'subject-education', sortOrder: a },
    { id: 'subject-psychology', sortOrder: b },
  ];
  const rows: Row[] = [
    ['an empty name', 'createSubject', [' \u3000 '], refusal('学科名称不能为空。')],
    ['a long name', 'createSubject', ['学'.repeat(51)], refusal('学科名称不能超过 50 个字符。')],
    ['the same name with spaces around', 'createSubject', [' 教育学 '], refusal('已经存在同名学科。')],
    ['a full-width twin', 'createTag', ['常考题'], refusal('已经存在同名标签。')],
    [
      'a missing subject before the name',
      'updateSubject',
      ['nope', ''],
      refusal('找不到指定学科，请刷新后重试。', 'NOT_FOUND'),
    ],
    [
      'a chapter name taken in its subject',
      'createChapter',
      ['subject-education', '第二章 教育目的'],
      refusal('这个学科中已经存在同名章节。'),
    ],
    [
      'a subject with chapters',
      'deleteSubject',
      ['subject-psychology'],
      refusal('该学科下还有 1 个章节、1 道题，请先移动或删除关联内容。'),
    ],
    [
      'a chapter with questions',
      'deleteChapter',
      ['chapter-edu-1'],
      refusal('该章节中还有 2 道题，请先将题目移动到其他章节。'),
    ],
    ['a missing tag', 'deleteTag', ['nope'], refusal('找不到指定标签，请刷新后重试。', 'NOT_FOUND')],
    ['a repeated sort value', 'saveSubjectOrder', [order(1, 1)], refusal('排序列表包含重复 ID 或重复排序值。')],
    ['a negative sort value', 'saveSubjectOrder', [order(-1, 1)], refusal('排序值必须是互不重复的非负整数。')],
    [
      'a member missing from the order',
      'saveChapterOrder',
      ['subject-education', [{ id: 'chapter-edu-1', sortOrder: 1 }]],
      refusal('章节列表已发生变化，请刷新页面后重新排序。'),
    ],
  ];

  it.each(rows)('refuses %s and changes nothing', async (_why, method, params, expected) => {
    const { backend, storage } = previewOn();
    const run = (backend as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>)[method];
    expect(await failure(run(...params))).toEqual(expected);
    expect(storage.writes).toEqual([]);
  });

  it('counts inner spaces in names, but not in question-type names', async () => {
    const { backend } = previewOn();
    await backend.createSubject('教育 学');
    expect(
      await failure(backend.saveQuestionType({ name: '单 选题', behavior: 'single_choice', isEnabled: true })),
    ).toEqual(refusal('题型名称或识别别名已经被其他题型使用。'));
  });

  it('renames into the questions, and takes a deleted tag off them', async () => {
    const { backend } = previewOn();
    await backend.updateSubject('subject-education', '教育学原理');
    await backend.updateTag('tag-exam', '高频题');
    await backend.deleteTag('tag-foundation');
    const question = (await backend.getQuestion('question-1'))!;
    expect([question.subjectName, question.tags.map((t) => t.name)]).toEqual(['教育学原理', ['高频题']]);
    const initial = await backend.createInitialSubject('物理');
    expect(initial).toBeUndefined();
    const physics = (await backend.initialize()).subjects.find((s) => s.name === '物理')!;
    expect([physics.sortOrder, physics.chapters.map((c) => [c.name, c.sortOrder])]).toEqual([3072, [['未分类', 1024]]]);
  });
});

describe('question types', () => {
  it('drops aliases equal to the name, collapses equal ones, and refuses changes to used types', async () => {
    const { backend } = previewOn();
    const saved = await backend.saveQuestionType({
      name: '论述题',
      behavior: 'open_response',
      aliases: ['论 述题', '大题', 'ESSAY', 'essay'],
      isEnabled: true,
    });
    expect([saved.code.startsWith('custom_'), saved.aliases, saved.sortOrder]).toEqual([true, ['大题', 'essay'], 60]);
    expect(await failure(backend.deleteQuestionType('fill_blank'))).toEqual(
      refusal('内置题型不能删除，可以将它停用。'),
    );
    expect(
      await failure(
        backend.saveQuestionType({ code: 'true_false', name: '判断题', behavior: 'fill_blank', isEnabled: true }),
      ),
    ).toEqual(refusal('内置题型的基础答题结构不能修改。'));
    await backend.saveQuestion(newDraft({ type: saved.code }));
    expect(await failure(backend.deleteQuestionType(saved.code))).toEqual(
      refusal('该题型已经被题目或试卷使用，不能删除，可以将它停用。'),
    );
  });
});

describe('questions', () => {
  it('saves a new question first in the list, and lists by update time with filters', async () => {
    const { backend, clock } = previewOn();
    clock.advance(1000);
    const saved = await backend.saveQuestion(newDraft({ tagIds: ['nope', 'tag-exam'], baseContentVersion: null }));
    expect([saved.contentVersion, saved.tags.map((t) => t.id), saved.chapterName]).toEqual([
      1,
      ['tag-exam'],
      '第一章 教育与教育学',
    ]);
    expect((await backend.listQuestions(filters())).items[0].id).toBe(saved.id);
    expect((await backend.listQuestions(filters({ keyword: ' 常考题 ' }))).total).toBe(3);
    expect(
      (await backend.listQuestions(filters({ tagIds: ['tag-exam', 'tag-thinking'], tagMatchMode: 'any' }))).total,
    ).toBe(3);
    expect((await backend.listQuestions(filters({ usage: 'never' }))).total).toBe(4);
    expect((await backend.listQuestions(filters({ page: 2, pageSize: 2 }))).items.map((q) => q.id)).toEqual([
      'question-3',
      'question-2',
    ]);
    expect(await failure(backend.saveQuestion(newDraft({ chapterId: 'chapter-psy-1' })))).toEqual(
      new Error('请选择有效的学科和章节'),
    );
  });

  it('refuses stale and recycled edits', async () => {
    const { backend } = previewOn();
    const edit = newDraft({ questionId: 'question-4', subjectId: 'subject-psychology', chapterId: 'chapter-psy-1' });
    expect(await failure(backend.saveQuestion({ ...edit, baseContentVersion: 2 }))).toEqual(
      refusal('这道题已在其他窗口中更新，请重新打开后再操作。', 'QUESTION_VERSION_CONFLICT'),
    );
    await backend.moveQuestionsToRecycle(['question-4', 'nope']);
    expect(await failure(backend.saveQuestion({ ...edit, baseContentVersion: 1 }))).toEqual(
      refusal('这道题已经进入回收站，不能被编辑或覆盖；请先恢复后再操作。', 'QUESTION_IN_RECYCLE'),
    );
    await backend.permanentlyDeleteQuestions(['question-4', 'question-3']);
    expect((await backend.listQuestions(filters())).items.map((q) => q.id)).toEqual([
      'question-3',
      'question-2',
      'question-1',
    ]);
  });

  it('saves several drafts all or nothing', async () => {
    const { backend, storage } = previewOn();
    const bad = newDraft({ chapterId: 'nope' });
    expect(await failure(backend.saveQuestions([newDraft(), bad]))).toBeInstanceOf(Error);
    expect([(await backend.listQuestions(filters())).total, storage.writes]).toEqual([4, []]);
    expect(await failure(backend.saveQuestions([]))).toEqual(refusal('请至少录入一道题目。'));
  });

  it('replays imported questions under their own ids, refusing other content under one', async () => {
    const { backend } = previewOn();
    const drafts = [newDraft({ id: 'imp-1' }), newDraft({ id: 'imp-2', stem: newDraft().answer })];
    expect(await backend.saveImportedQuestions(drafts)).toEqual(['imp-1', 'imp-2']);
    expect(await backend.saveImportedQuestions(drafts)).toEqual(['imp-1', 'imp-2']);
    expect((await backend.listQuestions(filters())).total).toBe(6);
    expect(await failure(backend.saveImportedQuestions([newDraft({ id: 'imp-1', tagIds: ['tag-exam'] })]))).toEqual(
      refusal('相同导入标识已对应另一份题目内容，请重新检查导入草稿。', 'IMPORT_ID_CONFLICT'),
    );
    // A null base version counts as absent; any other number than 0 does not.
    expect(await failure(backend.saveImportedQuestions([newDraft({ id: 'imp-3', baseContentVersion: 2 })]))).toEqual(
      refusal('批量新增接口不能用于覆盖已有题目。'),
    );
  });

  it('replays an overwrite by operation id and refuses the id for other items', async () => {
    const { backend } = previewOn();
    const operationId = '0190aaaa-0000-4000-8000-000000000001';
    const item = {
      clientId: '0190aaaa-0000-4000-8000-000000000002',
      draft: newDraft({ questionId: 'question-1', baseContentVersion: 1, chapterId: 'chapter-edu-1' }),
    };
    const first = await backend.saveImportedQuestionOverwrites({ operationId, items: [item] });
    expect(first).toEqual({
      operationId,
      updatedCount: 1,
      items: [{ clientId: item.clientId, questionId: 'question-1', contentVersion: 2 }],
      replayed: false,
    });
    expect(await backend.saveImportedQuestionOverwrites({ operationId, items: [item] })).toEqual({
      ...first,
      replayed: true,
    });
    expect((await backend.getQuestion('question-1'))!.contentVersion).toBe(2);
    const other = { ...item, draft: { ...item.draft, answer: newDraft().stem } };
    expect(await failure(backend.saveImportedQuestionOverwrites({ operationId, items: [other] }))).toEqual(
      refusal('这个批量覆盖操作标识已经用于其他内容，请重新发起导入。', 'IMPORT_OVERWRITE_OPERATION_CONFLICT'),
    );
    expect(await failure(backend.saveImportedQuestionOverwrites({ operationId: 'X', items: [item] }))).toEqual(
      refusal('批量覆盖操作标识必须使用规范 UUID 格式。'),
    );
  });

  it('batch-edits tags in order and refuses everything on one stale question', async () => {
    const { backend } = previewOn();
    const request = (expectedContentVersion: number) => ({
      questions: [
        { id: 'question-1', expectedContentVersion: 1 },
        { id: 'question-3', expectedContentVersion },
      ],
      classification: null,
      usageOperation: 'reset_never' as const,
      tagOperation: { mode: 'append' as const, tagIds: ['tag-thinking', 'tag-foundation'] },
    });
    expect(await failure(backend.batchEditQuestions(request(5)))).toEqual(
      refusal('选中的题目中有题目已在其他窗口被修改，本次修改未执行；请刷新后重试。', 'CONTENT_CONFLICT'),
    );
    expect((await backend.getQuestion('question-1'))!.contentVersion).toBe(1);
    const result = await backend.batchEditQuestions(request(1));
    expect(result.questions).toEqual([
      { id: 'question-1', contentVersion: 2 },
      { id: 'question-3', contentVersion: 2 },
    ]);
    const first = (await backend.getQuestion('question-1'))!;
    expect([first.tags.map((t) => t.id), first.lastUsedAt]).toEqual([
      ['tag-foundation', 'tag-exam', 'tag-thinking'],
      null,
    ]);
    expect(
      await failure(
        backend.batchEditQuestions({
          ...request(2),
          usageOperation: 'keep',
          tagOperation: { mode: 'keep', tagIds: [] },
        }),
      ),
    ).toEqual(refusal('尚未选择任何要修改的项目。', 'BATCH_EDIT_NO_CHANGES'));
  });
});

describe('random draw', () => {
  it('draws at most the pool, by total or by type', async () => {
    const { backend } = previewOn();
    const scope = {
      subjectIds: ['subject-education'],
      chapterIds: [],
      tagIds: [],
      tagMatchMode: 'all' as const,
      excludedQuestionIds: [],
    };
    expect(await backend.analyzeRandomDraw(scope)).toEqual({
      availableTotal: 3,
      availableByType: { single_choice: 1, multiple_choice: 1, short_answer: 1 },
    });
    const total = await backend.drawRandomQuestions({
      scope,
      countMode: 'total',
      totalCount: 10,
      questionTypeCounts: {},
    });
    expect(total.map((q) => q.id).sort()).toEqual(['question-1', 'question-2', 'question-3']);
    const byType = await backend.drawRandomQuestions({
      scope,
      countMode: 'by_type',
      totalCount: 0,
      questionTypeCounts: { short_answer: 2, single_choice: 1, fill_blank: 0 },
    });
    expect(byType.map((q) => q.type)).toEqual(['short_answer', 'single_choice']);
  });
});
