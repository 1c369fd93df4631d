import type { QuestionBehavior, QuestionTypeApi } from '@/shared/api/types';

// The five built-in question types, as the core creates them; views fall back on them until the
// core has answered, and the browser preview starts from them.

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

/** Whether a question of this behaviour must carry options. */
export function isChoiceBehavior(behavior: string | undefined): boolean {
  return behavior === 'single_choice' || behavior === 'multiple_choice';
}
