// Edits of one review item in the editor: its type, its options, and which edits make its
// duplicate check due again.
import type { QuestionTypeApi } from '@/shared/api';
import { newNodeId } from '@/components/richText/nodeIds';
import { findQuestionType } from '@/views/questionTypes/questionTypeTable';
import { checkItem, itemHasOptions } from './itemChecks';
import { plainRichContent, type ReviewItem } from './reviewItems';

const MIN_OPTIONS = 2;

/** Rechecks the item; a change of type, stem, options or answer also makes its duplicate check due. */
export function itemEdited(item: ReviewItem, types: readonly QuestionTypeApi[], resetsDuplicate: boolean): void {
  if (resetsDuplicate) {
    item.duplicateNeedsCheck = true;
    item.duplicateCheckError = null;
    item.duplicateAction = null;
  }
  checkItem(item, types);
}

export function changeItemType(item: ReviewItem, code: string, types: readonly QuestionTypeApi[]): void {
  item.type = code;
  if (!itemHasOptions(item, types)) {
    item.options = [];
    item.optionIds = [];
    item.resourceRefs = item.resourceRefs.filter((ref) => ref.contentSlot !== 'option');
  } else if (code === 'true_false') {
    const defaults = findQuestionType(code, types)?.defaultOptions ?? [];
    item.options = (defaults.length > 0 ? defaults : ['正确', '错误']).map(plainRichContent);
    item.optionIds = item.options.map(() => newNodeId());
    item.resourceRefs = item.resourceRefs.filter((ref) => ref.contentSlot !== 'option');
  } else {
    while (item.options.length < MIN_OPTIONS) {
      item.options.push(plainRichContent(''));
      item.optionIds.push(newNodeId());
    }
  }
  itemEdited(item, types, true);
}

/** Whether the editor offers adding and removing options for the item. */
export function optionsEditable(item: ReviewItem, types: readonly QuestionTypeApi[]): boolean {
  return itemHasOptions(item, types) && item.type !== 'true_false';
}

export function addOption(item: ReviewItem, types: readonly QuestionTypeApi[]): void {
  item.options.push(plainRichContent(''));
  item.optionIds.push(newNodeId());
  itemEdited(item, types, true);
}

/** Removes the option and its pictures' references; never below two options. */
export function removeOption(item: ReviewItem, index: number, types: readonly QuestionTypeApi[]): boolean {
  if (item.options.length <= MIN_OPTIONS || index < 0 || index >= item.options.length) return false;
  const [removed] = item.optionIds.splice(index, 1);
  item.options.splice(index, 1);
  item.resourceRefs = item.resourceRefs.filter((ref) => ref.contentSlot !== 'option' || ref.optionId !== removed);
  itemEdited(item, types, true);
  return true;
}
