// Whether a review item may be written, and the status and message the list shows for it.
import type { QuestionTypeApi } from '@/shared/api';
import { findQuestionType, isChoiceBehavior } from '@/views/questionTypes/questionTypeTable';
import { NO_ANSWER_MESSAGE, type ReviewItem } from './reviewItems';
import { refusedFormula } from './cellFormulas';

export const REQUIRED_FIELDS_MESSAGE = '题型和题干均为必填项。';
export const CLASSIFICATION_MESSAGE = '请为题目选择学科和章节。';
export const CHOICE_OPTIONS_MESSAGE = '选择题至少需要两个非空选项。';
export const CHECKING_MESSAGE = '正在与本地题库进行重复内容检查…';
export const CHECK_DUE_MESSAGE = '内容已准备好，正在等待重复题检查。';
const DUPLICATE_ACTION_DUE: Readonly<Record<'exact' | 'suspected', string>> = {
  exact: '检测到完全重复题目，请先选择处理方式。',
  suspected: '检测到疑似重复题目，请先选择处理方式。',
};

export const formulaRefusedMessage = (source: string): string =>
  `公式“${source}”无法识别，已按原文保留为文字；请检查后再导入。`;

const isBlank = (text: string): boolean => text.trim() === '';

export function itemHasOptions(item: Pick<ReviewItem, 'type'>, types: readonly QuestionTypeApi[]): boolean {
  const type = findQuestionType(item.type, types);
  return type !== undefined && isChoiceBehavior(type.behavior);
}

/** What keeps the item out of the bank, or null. */
export function itemCheckMessage(item: ReviewItem, types: readonly QuestionTypeApi[]): string | null {
  if (item.type === '' || isBlank(item.stem.plainText)) return REQUIRED_FIELDS_MESSAGE;
  if (isBlank(item.answer.plainText)) return NO_ANSWER_MESSAGE;
  if (item.subjectId === '' || item.chapterId === '') return CLASSIFICATION_MESSAGE;
  if (
    itemHasOptions(item, types) &&
    (item.options.length < 2 || item.options.some((option) => isBlank(option.plainText)))
  ) {
    return CHOICE_OPTIONS_MESSAGE;
  }
  return null;
}

export function itemStatus(
  item: ReviewItem,
  types: readonly QuestionTypeApi[],
): Pick<ReviewItem, 'status' | 'diagnostic'> {
  const message = itemCheckMessage(item, types);
  if (message !== null) return { status: 'error', diagnostic: message };
  if (item.duplicateChecking) return { status: 'warning', diagnostic: CHECKING_MESSAGE };
  if (item.duplicateCheckError !== null) return { status: 'warning', diagnostic: item.duplicateCheckError };
  if (item.duplicateNeedsCheck) return { status: 'warning', diagnostic: CHECK_DUE_MESSAGE };
  if (item.duplicateKind !== 'none' && item.duplicateAction === null) {
    return { status: 'warning', diagnostic: DUPLICATE_ACTION_DUE[item.duplicateKind] };
  }
  const refused = refusedFormula([item.stem, ...item.options, item.answer, item.explanation].map((c) => c.plainText));
  if (refused !== null) return { status: 'warning', diagnostic: formulaRefusedMessage(refused) };
  return { status: 'ok', diagnostic: null };
}

/** Checks the item in place. */
export function checkItem(item: ReviewItem, types: readonly QuestionTypeApi[]): void {
  Object.assign(item, itemStatus(item, types));
}
