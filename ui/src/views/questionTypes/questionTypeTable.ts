import type { QuestionTypeApi } from '@/shared/api';
import {
  BUILTIN_QUESTION_TYPE_BEHAVIORS,
  BUILTIN_QUESTION_TYPE_CODES,
  BUILTIN_QUESTION_TYPE_NAMES,
  FALLBACK_QUESTION_TYPES,
  isChoiceBehavior,
} from '@/shared/questionTypes';
import { questionTypeKey } from '@/shared/text';

// Every view that shows or chooses a question type turns codes into names and behaviours here,
// and falls back on the built-in catalogue until the core has answered.

export {
  BUILTIN_QUESTION_TYPE_BEHAVIORS,
  BUILTIN_QUESTION_TYPE_CODES,
  BUILTIN_QUESTION_TYPE_NAMES,
  FALLBACK_QUESTION_TYPES,
  isChoiceBehavior,
};
export { questionTypeKey };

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

export function isChoiceQuestionType(code: string, types: TypeList): boolean {
  return isChoiceBehavior(questionTypeBehavior(code, types));
}

/** The type that has this text as its name or one of its aliases. */
export function findQuestionTypeByName(text: string, types: TypeList): QuestionTypeApi | undefined {
  const key = questionTypeKey(text);
  return sortQuestionTypes(types).find(
    (type) => questionTypeKey(type.name) === key || type.aliases.some((alias) => questionTypeKey(alias) === key),
  );
}
