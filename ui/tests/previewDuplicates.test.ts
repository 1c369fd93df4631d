// The browser preview's duplicate checks: single, batch, scan and ignored pairs.
import { describe, expect, it } from 'vitest';
import type { QuestionDraftApi, RichContentApi } from '@/shared/api';
import { failure, newDraft, previewOn } from './support/previewStorage';

const content = (plainText: string, html = `<p>${plainText}</p>`): RichContentApi => ({
  schemaVersion: 1,
  html,
  plainText,
});
const option = (id: string, text: string, position: number) => ({ id, position, content: content(text) });

/** Question 1 of the seed typed again, with its own widths and spaces. */
const questionOneAgain = (): QuestionDraftApi =>
  newDraft({
    type: 'single_choice',
    stem: content('教育的本质属性是什么? '),
    options: [
      option('a', '有目的地培养人的社会活动', 0),
      option('b', '传递知识的单向活动', 1),
      option('c', '促进经济发展的活动', 2),
      option('d', '个体自发成长的过程', 3),
    ],
    answer: content('ａ'),
    explanation: content('另一段解析'),
  });

describe('the single check', () => {
  it('finds question 1 typed again as an exact duplicate, explanation aside', async () => {
    const { backend } = previewOn();
    const check = await backend.checkQuestionDuplicate(questionOneAgain());
    expect(check).toEqual({
      status: 'exact',
      candidate: {
        id: 'question-1',
        type: 'single_choice',
        stemPreview: '教育的本质属性是什么？',
        subjectName: '教育学',
        chapterName: '第一章 教育与教育学',
        similarityPercent: 100,
        contentVersion: 1,
      },
      evaluatedCandidateCount: 1,
      suspectedThresholdPercent: 82,
      similarityMethod: 'nfkc_char_bigram_dice_v1',
    });
    const edited = await backend.checkQuestionDuplicate({ ...questionOneAgain(), questionId: 'question-1' });
    expect(edited.status).not.toBe('exact');
  });

  it('keeps the part bounds: 甲乙/丙 is no exact duplicate of 甲/乙丙, and may be ignored', async () => {
    const { backend } = previewOn();
    const a = await backend.saveQuestion(newDraft({ stem: content('甲乙'), answer: content('丙') }));
    const check = await backend.checkQuestionDuplicate(newDraft({ stem: content('甲'), answer: content('乙丙') }));
    expect(check.status).not.toBe('exact');
    const b = await backend.saveQuestion(newDraft({ stem: content('甲'), answer: content('乙丙') }));
    await backend.ignoreQuestionDuplicate({
      firstQuestionId: a.id,
      firstContentVersion: 1,
      secondQuestionId: b.id,
      secondContentVersion: 1,
    });
  });

  it('reports the best candidate below the threshold with status none', async () => {
    const { backend } = previewOn();
    await backend.saveQuestion(newDraft({ stem: content('一二三四五六七八九十甲乙丙丁'), answer: content('A') }));
    const below = await backend.checkQuestionDuplicate(
      newDraft({ stem: content('一二XY五六七八九十甲乙丙丁'), answer: content('A') }),
    );
    expect([below.status, below.candidate?.similarityPercent, below.evaluatedCandidateCount]).toEqual(['none', 81, 5]);
  });

  it.each([
    ['a disabled or unknown type', { type: 'nope' }, '所选题型不存在或已经停用。'],
    [
      '27 options',
      { type: 'single_choice', options: Array.from({ length: 27 }, (_, i) => option(`o${i}`, 'x', i)) },
      '一道题最多允许 26 个选项。',
    ],
    ['101 tags', { tagIds: Array.from({ length: 101 }, (_, i) => `t${i}`) }, '一道题最多允许 100 个标签。'],
    ['an empty answer', { answer: content(' ') }, '答案不能为空。'],
  ])('runs the content check first: %s', async (_why, overrides, message) => {
    const { backend } = previewOn();
    expect(await failure(backend.checkQuestionDuplicate(newDraft(overrides as Partial<QuestionDraftApi>)))).toEqual({
      code: 'VALIDATION_ERROR',
      message,
    });
  });
});

describe('the batch check', () => {
  const items = (drafts: QuestionDraftApi[]) => drafts.map((draft, i) => ({ clientId: `c${i + 1}`, draft }));

  it('in import mode compares within the batch only', async () => {
    const { backend } = previewOn();
    const result = await backend.checkQuestionDuplicatesBatch({
      mode: 'import',
      items: items([newDraft(), newDraft()]),
    });
    expect(result.items.map((item) => item.check.status)).toEqual(['none', 'exact']);
    expect(result.items[1].check.candidate).toMatchObject({
      id: 'c1',
      subjectName: '本批导入',
      chapterName: '第 1 题',
      contentVersion: 0,
      sourceKind: 'import-item',
      sourceOrdinal: 1,
    });
    expect(result.items[0].exactFingerprint).toBe('新的题干____。\u001f\u001f答案');
  });

  it('limits full checks to 100 items, and exact mode reports suspected matches as none', async () => {
    const { backend } = previewOn();
    const many = items(Array.from({ length: 101 }, () => newDraft()));
    expect(await failure(backend.checkQuestionDuplicatesBatch({ mode: 'full', items: many }))).toEqual({
      code: 'VALIDATION_ERROR',
      message: '当前模式单次批量重复检查需要包含 1 到 100 道题目。',
    });
    expect((await backend.checkQuestionDuplicatesBatch({ mode: 'import', items: many })).items).toHaveLength(101);
    const near = newDraft({ stem: content('心理现象包括心理过程和____'), answer: content('个性心理') });
    const exact = await backend.checkQuestionDuplicatesBatch({ mode: 'exact', items: items([near]) });
    expect(exact.items[0].check).toMatchObject({ status: 'none', candidate: null, evaluatedCandidateCount: 0 });
    const full = await backend.checkQuestionDuplicatesBatch({ mode: 'full', items: items([near]) });
    expect(full.items[0].check.status).toBe('suspected');
  });
});

describe('the scan and ignored pairs', () => {
  it('groups exact duplicates across subjects and hides an ignored pair until one question changes', async () => {
    const { backend } = previewOn();
    const twin = await backend.saveQuestion(
      newDraft({
        subjectId: 'subject-psychology',
        chapterId: 'chapter-psy-1',
        stem: content('教育的本质属性是什么？'),
        type: 'single_choice',
        options: questionOneAgain().options,
        answer: content('A'),
      }),
    );
    const near = await backend.saveQuestion(
      newDraft({ stem: content('心理现象包括心理过程和____'), answer: content('个性心理') }),
    );
    const scan = await backend.scanQuestionDuplicates({ subjectId: 'subject-education', chapterId: 'chapter-edu-1' });
    expect(scan.exactGroups.map((g) => [g.id, g.members.map((m) => m.id)])).toEqual([
      ['exact:question-1', ['question-1', twin.id]],
    ]);
    const pair = scan.suspectedGroups.find((g) => g.members.some((m) => m.id === near.id))!;
    expect(pair.similarityPercent).toBeGreaterThanOrEqual(82);
    await backend.ignoreQuestionDuplicate({
      firstQuestionId: near.id,
      firstContentVersion: 1,
      secondQuestionId: 'question-4',
      secondContentVersion: 1,
    });
    const hidden = await backend.scanQuestionDuplicates({ subjectId: 'subject-education' });
    expect(hidden.suspectedGroups.some((g) => g.id === pair.id)).toBe(false);
    await backend.saveQuestion(
      newDraft({
        questionId: near.id,
        baseContentVersion: 1,
        stem: content('心理现象包括心理过程和____！'),
        answer: content('个性心理'),
      }),
    );
    const back = await backend.scanQuestionDuplicates({ subjectId: 'subject-education' });
    expect(back.suspectedGroups.some((g) => g.members.some((m) => m.id === near.id))).toBe(true);
    expect(
      await failure(
        backend.ignoreQuestionDuplicate({
          firstQuestionId: 'question-1',
          firstContentVersion: 1,
          secondQuestionId: twin.id,
          secondContentVersion: 1,
        }),
      ),
    ).toEqual({
      code: 'DUPLICATE_PAIR_EXACT',
      message: '完全重复题不能标记为非重复，请选择保留项并将其余题目移入回收站。',
    });
    expect(
      await failure(backend.scanQuestionDuplicates({ subjectId: 'subject-education', chapterId: 'chapter-psy-1' })),
    ).toEqual({
      code: 'DUPLICATE_SCAN_SCOPE_NOT_FOUND',
      message: '要查重的学科或章节已经不存在，请刷新后重试。',
    });
  });
});
