import type { QuestionBehavior, QuestionTypeApi } from '@/shared/api';
import { WHITE_SPACE_CLASS, lowerCase } from '@/shared/text';

// Every view that shows or chooses a question type turns codes into names and behaviours here,
// and falls back on the built-in catalogue until the core has answered.

export const BUILTIN_QUESTION_TYPE_CODES = [
  'single_choice',
  'multiple_choice',
  'fill_blank',
  'true_false',
  'short_answer',
] as const;

export const BUILTIN_QUESTION_TYPE_NAMES: Readonly<Record<string, string>> = {
  single_choice: '单选题',
  multiple_choice: '多选题',
  fill_blank: '填空题',
  true_false: '判断题',
  short_answer: '简答题',
};

export const BUILTIN_QUESTION_TYPE_BEHAVIORS: Readonly<Record<string, QuestionBehavior>> = {
  single_choice: 'single_choice',
  multiple_choice: 'multiple_choice',
  fill_blank: 'fill_blank',
  true_false: 'single_choice',
  short_answer: 'open_response',
};

const BUILTIN_DEFAULT_OPTIONS: Readonly<Record<string, string[]>> = { true_false: ['正确', '错误'] };

export const FALLBACK_QUESTION_TYPES: readonly QuestionTypeApi[] = BUILTIN_QUESTION_TYPE_CODES.map((code, index) => ({
  code,
  name: BUILTIN_QUESTION_TYPE_NAMES[code],
  behavior: BUILTIN_QUESTION_TYPE_BEHAVIORS[code],
  aliases: [],
  defaultOptions: [...(BUILTIN_DEFAULT_OPTIONS[code] ?? [])],
  isBuiltin: true,
  isEnabled: true,
  sortOrder: (index + 1) * 10,
  questionCount: 0,
  paperItemCount: 0,
  createdAt: 0,
  updatedAt: 0,
}));

type TypeList = readonly QuestionTypeApi[] | null | undefined;

/** The catalogue in list order; the built-in types while the list is empty or missing. */
export function sortQuestionTypes(types: TypeList): QuestionTypeApi[] {
  if (!types || types.length === 0) return [...FALLBACK_QUESTION_TYPES];
  return [...types].sort((a, b) => a.sortOrder - b.sortOrder || a.code.localeCompare(b.code));
}

export function enabledQuestionTypes(types: TypeList): QuestionTypeApi[] {
  return sortQuestionTypes(types).filter((type) => type.isEnabled);
}

export function findQuestionType(code: string, types: TypeList): QuestionTypeApi | undefined {
  return sortQuestionTypes(types).find((type) => type.code === code);
}

export function questionTypeName(code: string, types: TypeList): string {
  return findQuestionType(code, types)?.name ?? BUILTIN_QUESTION_TYPE_NAMES[code] ?? code;
}

export function questionTypeBehavior(code: string, types: TypeList): string {
  return findQuestionType(code, types)?.behavior ?? BUILTIN_QUESTION_TYPE_BEHAVIORS[code] ?? 'open_response';
}

export function isChoiceBehavior(behavior: string): boolean {
  return behavior === 'single_choice' || behavior === 'multiple_choice';
}

export function isChoiceQuestionType(code: string, types: TypeList): boolean {
  return isChoiceBehavior(questionTypeBehavior(code, types));
}

const ANY_WHITE_SPACE = new RegExp(`[${WHITE_SPACE_CLASS}]+`, 'gu');

/** The key by which the core compares type names and aliases: case and white space do not count. */
export function questionTypeKey(text: string): string {
  return lowerCase(text.normalize('NFKC').trim()).replace(ANY_WHITE_SPACE, '');
}

/** The type that has this text as its name or one of its aliases. */
export function findQuestionTypeByName(text: string, types: TypeList): QuestionTypeApi | undefined {
  const key = questionTypeKey(text);
  return sortQuestionTypes(types).find(
    (type) => questionTypeKey(type.name) === key || type.aliases.some((alias) => questionTypeKey(alias) === key),
  );
}
