import type { QuestionTypeApi, SaveQuestionTypeRequestApi, TaxonomyOrderItemApi } from '@/shared/api';
import { isChoiceBehavior } from './questionTypeTable';

export const QUESTION_TYPE_ORDER_STEP = 10;
export const QUESTION_TYPE_NAME_MAX = 40;

export const BEHAVIOR_OPTIONS = [
  { value: 'single_choice', label: '单选结构', description: '显示多个选项，只能选择一个答案' },
  { value: 'multiple_choice', label: '多选结构', description: '显示多个选项，可以选择多个答案' },
  { value: 'fill_blank', label: '填写答案结构', description: '没有选项，适合填空、名词解释等短答案' },
  { value: 'open_response', label: '开放作答结构', description: '没有选项，适合简答、计算、案例分析等长答案' },
] as const;

/** The label of a behaviour; an unknown behaviour shows as its own text. */
export function behaviorLabel(behavior: string): string {
  return BEHAVIOR_OPTIONS.find((option) => option.value === behavior)?.label ?? behavior;
}

/** One entry per line or per separator (",", "，", "、"), trimmed, without blanks or repeats. */
export function splitTypeList(text: string): string[] {
  const pieces = text
    .split(/[\n,，、]+/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
  return [...new Set(pieces)];
}

export interface QuestionTypeForm {
  name: string;
  behavior: string;
  aliasesText: string;
  defaultOptionsText: string;
  isEnabled: boolean;
}

export function emptyQuestionTypeForm(): QuestionTypeForm {
  return { name: '', behavior: 'open_response', aliasesText: '', defaultOptionsText: '', isEnabled: true };
}

export function questionTypeForm(type: QuestionTypeApi): QuestionTypeForm {
  return {
    name: type.name,
    behavior: type.behavior,
    aliasesText: type.aliases.join('\n'),
    defaultOptionsText: type.defaultOptions.join('\n'),
    isEnabled: type.isEnabled,
  };
}

export function usageCount(type: QuestionTypeApi): number {
  return type.questionCount + type.paperItemCount;
}

/** The core refuses a new behaviour for built-in types and for types in use. */
export function behaviorLocked(type: QuestionTypeApi | null): boolean {
  return type !== null && (type.isBuiltin || usageCount(type) > 0);
}

export function usageText(type: QuestionTypeApi): string {
  return `${type.questionCount} 道题 · ${type.paperItemCount} 个试卷快照`;
}

/** The request for a filled form, or the warning to show instead of sending. */
export function saveRequest(
  form: QuestionTypeForm,
  code: string | null,
): { request: SaveQuestionTypeRequestApi } | { warning: string } {
  const name = form.name.trim();
  if (name === '') return { warning: '请填写题型名称' };
  return {
    request: {
      code,
      name,
      behavior: form.behavior,
      aliases: splitTypeList(form.aliasesText),
      defaultOptions: isChoiceBehavior(form.behavior) ? splitTypeList(form.defaultOptionsText) : [],
      isEnabled: form.isEnabled,
    },
  };
}

/** The type as stored, with only its enabled state changed. */
export function enabledRequest(type: QuestionTypeApi, isEnabled: boolean): SaveQuestionTypeRequestApi {
  return {
    code: type.code,
    name: type.name,
    behavior: type.behavior,
    aliases: [...type.aliases],
    defaultOptions: [...type.defaultOptions],
    isEnabled,
  };
}

/**
 * The whole catalogue's order after moving the type at `index` by `step` places (−1 up, +1 down),
 * or null when the move would leave the list.
 */
export function moveOrderItems(
  ordered: readonly QuestionTypeApi[],
  index: number,
  step: number,
): TaxonomyOrderItemApi[] | null {
  const target = index + step;
  if (index < 0 || index >= ordered.length || target < 0 || target >= ordered.length) return null;
  const codes = ordered.map((type) => type.code);
  const [moved] = codes.splice(index, 1);
  codes.splice(target, 0, moved);
  return codes.map((code, position) => ({ id: code, sortOrder: (position + 1) * QUESTION_TYPE_ORDER_STEP }));
}
