import { describe, expect, it } from 'vitest';
import type { QuestionApi, QuestionTypeApi } from '@/shared/api';
import { richContentFromText } from '@/components/richText/richContent';
import {
  continueAfterSave,
  draftFromEditor,
  editorStateOf,
  newEditorState,
  treeQueryFollowingForm,
} from '@/views/questions/questionEditorRules';

const type = (code: string, behavior: string, defaultOptions: string[] = []): QuestionTypeApi =>
  ({ code, name: code, behavior, defaultOptions }) as unknown as QuestionTypeApi;

function ids() {
  let next = 0;
  return () => `id-${++next}`;
}

const stored: QuestionApi = {
  id: 'q1',
  type: 'multiple_choice',
  stem: richContentFromText('题干'),
  options: ['甲', '乙', '丙'].map((text, position) => ({
    id: `o${position}`,
    position,
    content: richContentFromText(text),
  })),
  answer: richContentFromText('AC'),
  explanation: richContentFromText(''),
  subjectId: 's',
  chapterId: 'c',
  subjectName: '数学',
  chapterName: '一',
  tags: [{ id: 't1', name: '标', questionCount: 1, createdAt: 1, updatedAt: 1 }],
  resourceRefs: [{ nodeId: 'n', resourceId: 'r', contentSlot: 'option', optionId: 'o2' }],
  lastUsedAt: null,
  deletedAt: null,
  createdAt: 1,
  updatedAt: 2,
  contentVersion: 4,
};

describe('question editor drafts', () => {
  it('writes the answer letters of the ticked options and keeps the base version', () => {
    const state = editorStateOf(stored, false);
    expect(state.correct).toEqual(['o0', 'o2']);
    state.correct = ['o1'];
    const draft = draftFromEditor(state, 'multiple_choice');
    expect(draft.answer.plainText).toBe('B');
    expect(draft.questionId).toBe('q1');
    expect(draft.baseContentVersion).toBe(4);
    expect(draft.options.map((option) => option.position)).toEqual([0, 1, 2]);
    expect(draft.tagIds).toEqual(['t1']);
  });

  // Imports stored a true/false answer as the option's word; the editor ticks it all the same.
  it.each([
    ['错误', 'o1'],
    ['正确', 'o0'],
    ['对', 'o0'],
    ['×', 'o1'],
    ['B', 'o1'],
    ['a', 'o0'],
  ])('a true/false answer "%s" ticks %s', (answer, ticked) => {
    const question = {
      ...stored,
      type: 'true_false',
      options: ['正确', '错误'].map((text, position) => ({
        id: `o${position}`,
        position,
        content: richContentFromText(text),
      })),
      answer: richContentFromText(answer),
      resourceRefs: [],
    };
    const state = editorStateOf(question, false);
    expect(state.correct).toEqual([ticked]);
    expect(draftFromEditor(state, 'single_choice').answer.plainText).toBe(ticked === 'o0' ? 'A' : 'B');
  });

  it('a copy is a new question with new option ids that its image references follow', () => {
    const draft = draftFromEditor(editorStateOf(stored, true, ids()), 'multiple_choice');
    expect(draft.questionId).toBeNull();
    expect(draft.baseContentVersion).toBeNull();
    expect(draft.options.map((option) => option.id)).toEqual(['id-1', 'id-2', 'id-3']);
    expect(draft.answer.plainText).toBe('AC');
    expect(draft.resourceRefs[0].optionId).toBe('id-3');
  });

  it('starts choice types with their default options or four empty ones, others with none', () => {
    expect(
      newEditorState(type('true_false', 'single_choice', ['正确', '错误']), 's', 'c').options.map(
        (o) => o.content.plainText,
      ),
    ).toEqual(['正确', '错误']);
    expect(newEditorState(type('single_choice', 'single_choice'), 's', 'c').options).toHaveLength(4);
    const open = newEditorState(type('short_answer', 'open_response'), 's', 'c');
    open.answer = richContentFromText('答');
    expect(draftFromEditor(open, 'open_response')).toMatchObject({ options: [], answer: { plainText: '答' } });
  });

  it('continuing keeps subject, chapter, type and tags', () => {
    const state = editorStateOf(stored, false);
    const next = continueAfterSave(state, type('multiple_choice', 'multiple_choice'), ids());
    expect(next).toMatchObject({
      questionId: null,
      subjectId: 's',
      chapterId: 'c',
      type: 'multiple_choice',
      tagIds: ['t1'],
    });
    expect(next.stem.plainText).toBe('');
  });
});

describe('the tree beside a new question', () => {
  const subjects = [
    { id: 'math', chapters: [{ id: 'one' }, { id: 'three' }] },
    { id: 'art', chapters: [{ id: 'paint' }] },
  ] as never[];
  it.each<[string, Record<string, string>, { subjectId: string; chapterId: string }, object | null]>([
    [
      'follows a chapter picked in the form',
      { subjectId: 'math', chapterId: 'one' },
      { subjectId: 'math', chapterId: 'three' },
      { subjectId: 'math', chapterId: 'three' },
    ],
    [
      "shows the form's default when the address names none",
      {},
      { subjectId: 'art', chapterId: 'paint' },
      { subjectId: 'art', chapterId: 'paint' },
    ],
    [
      'keeps the rest of the address',
      { copy: 'q1' },
      { subjectId: 'math', chapterId: 'one' },
      { copy: 'q1', subjectId: 'math', chapterId: 'one' },
    ],
    [
      'leaves a tree that already shows it',
      { subjectId: 'math', chapterId: 'one' },
      { subjectId: 'math', chapterId: 'one' },
      null,
    ],
    [
      'waits while the chapter is not yet one of the subject',
      { subjectId: 'math', chapterId: 'one' },
      { subjectId: 'art', chapterId: 'one' },
      null,
    ],
  ])('%s', (_reason, query, form, expected) => {
    expect(treeQueryFollowingForm(query, form, subjects)).toEqual(expected);
  });
});
