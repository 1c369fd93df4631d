import type { LocationQuery } from 'vue-router';
import type {
  QuestionApi,
  SubjectApi,
  QuestionDraftApi,
  QuestionResourceRefApi,
  QuestionTypeApi,
  RichContentApi,
} from '@/shared/api';
import { emptyRichContent, richContentFromText } from '@/components/richText/richContent';
import { answerLetters, chosenByAnswer } from '@/components/questions/questionText';
import { isChoiceBehavior } from '@/shared/questionTypes';

export const MAX_OPTIONS = 26;
export const DEFAULT_CHOICE_OPTION_COUNT = 4;

export interface EditorOption {
  id: string;
  content: RichContentApi;
}

/** What the editor holds while a question is written. */
export interface EditorState {
  questionId: string | null;
  baseContentVersion: number | null;
  type: string;
  subjectId: string;
  chapterId: string;
  tagIds: string[];
  stem: RichContentApi;
  options: EditorOption[];
  answer: RichContentApi;
  explanation: RichContentApi;
  /** Options ticked as correct (choice types): they write the answer letters. */
  correct: string[];
  resourceRefs: QuestionResourceRefApi[];
}

export type NewId = () => string;
export const randomId: NewId = () => crypto.randomUUID();

export { isChoiceBehavior };

/** The options a type starts with: its default texts, or four empty ones for other choice types. */
export function startingOptions(type: QuestionTypeApi | undefined, newId: NewId = randomId): EditorOption[] {
  if (!type || !isChoiceBehavior(type.behavior)) return [];
  const texts = type.defaultOptions.length
    ? type.defaultOptions
    : Array.from({ length: DEFAULT_CHOICE_OPTION_COUNT }, () => '');
  return texts.map((text) => ({ id: newId(), content: text ? richContentFromText(text) : emptyRichContent() }));
}

export function newEditorState(
  type: QuestionTypeApi | undefined,
  subjectId: string,
  chapterId: string,
  newId: NewId = randomId,
): EditorState {
  return {
    questionId: null,
    baseContentVersion: null,
    type: type?.code ?? '',
    subjectId,
    chapterId,
    tagIds: [],
    stem: emptyRichContent(),
    options: startingOptions(type, newId),
    answer: emptyRichContent(),
    explanation: emptyRichContent(),
    correct: [],
    resourceRefs: [],
  };
}

const answerOptions = (options: readonly EditorOption[]) =>
  options.map((option) => ({ id: option.id, text: option.content.plainText }));

/**
 * The editor state of a stored question; as a copy it becomes a new question whose options get
 * new ids (an option id belongs to one question only), with its image references following them.
 */
export function editorStateOf(question: QuestionApi, copy: boolean, newId: NewId = randomId): EditorState {
  const renamed = new Map(question.options.map((option) => [option.id, copy ? newId() : option.id]));
  const options = question.options.map((option) => ({ id: renamed.get(option.id)!, content: option.content }));
  return {
    questionId: copy ? null : question.id,
    baseContentVersion: copy ? null : question.contentVersion,
    type: question.type,
    subjectId: question.subjectId,
    chapterId: question.chapterId,
    tagIds: question.tags.map((tag) => tag.id),
    stem: question.stem,
    options,
    answer: question.answer,
    explanation: question.explanation,
    correct: [...chosenByAnswer(answerOptions(options), question.answer.plainText)],
    resourceRefs: question.resourceRefs.map((ref) => ({
      ...ref,
      optionId: ref.optionId === null ? null : (renamed.get(ref.optionId) ?? ref.optionId),
    })),
  };
}

/**
 * The editor state of an autosaved draft, put over the question as opened: the content is the
 * draft's, the question and its base version are the opened one's, so that saving a draft made
 * before the question last changed overwrites that change instead of failing on it.
 */
export function editorStateOfDraft(draft: QuestionDraftApi, opened: EditorState, newId: NewId = randomId): EditorState {
  const options = draft.options.map((option) => ({ id: option.id || newId(), content: option.content }));
  return {
    questionId: opened.questionId,
    baseContentVersion: opened.baseContentVersion,
    type: draft.type,
    subjectId: draft.subjectId,
    chapterId: draft.chapterId,
    tagIds: [...draft.tagIds],
    stem: draft.stem,
    options,
    answer: draft.answer,
    explanation: draft.explanation,
    correct: [...chosenByAnswer(answerOptions(options), draft.answer.plainText)],
    resourceRefs: [...draft.resourceRefs],
  };
}

/** The draft that saving sends; for a choice type the ticked options write the answer. */
export function draftFromEditor(state: EditorState, behavior: string | undefined): QuestionDraftApi {
  const optionIds = state.options.map((option) => option.id);
  const choice = isChoiceBehavior(behavior);
  return {
    id: null,
    questionId: state.questionId,
    type: state.type,
    stem: state.stem,
    options: choice
      ? state.options.map((option, position) => ({ id: option.id, position, content: option.content }))
      : [],
    answer: choice ? richContentFromText(answerLetters(optionIds, new Set(state.correct))) : state.answer,
    explanation: state.explanation,
    subjectId: state.subjectId,
    chapterId: state.chapterId,
    tagIds: [...state.tagIds],
    resourceRefs: state.resourceRefs.filter((ref) => ref.optionId === null || optionIds.includes(ref.optionId)),
    baseContentVersion: state.baseContentVersion,
  };
}

/** "保存并继续": a fresh question in the same subject, chapter, type and tags. */
export function continueAfterSave(
  state: EditorState,
  type: QuestionTypeApi | undefined,
  newId: NewId = randomId,
): EditorState {
  return { ...newEditorState(type, state.subjectId, state.chapterId, newId), tagIds: [...state.tagIds] };
}

/**
 * The tree beside a new question shows the form's subject and chapter: the query that makes it
 * do so, or null when it already does or the form's pair is not a chapter of its subject yet.
 */
export function treeQueryFollowingForm(
  query: LocationQuery,
  form: Pick<EditorState, 'subjectId' | 'chapterId'>,
  subjects: readonly Pick<SubjectApi, 'id' | 'chapters'>[],
): LocationQuery | null {
  const subject = subjects.find((item) => item.id === form.subjectId);
  if (!subject?.chapters.some((chapter) => chapter.id === form.chapterId)) return null;
  if (query.subjectId === form.subjectId && query.chapterId === form.chapterId) return null;
  return { ...query, subjectId: form.subjectId, chapterId: form.chapterId };
}
