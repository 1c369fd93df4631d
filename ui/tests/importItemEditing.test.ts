import { describe, expect, it } from 'vitest';
import { FALLBACK_QUESTION_TYPES } from '@/shared/questionTypes';
import { addOption, changeItemType, itemEdited, optionsEditable, removeOption } from '@/views/wordImport/itemEditing';
import { CHOICE_OPTIONS_MESSAGE } from '@/views/wordImport/itemChecks';
import { plainRichContent, type ReviewItem } from '@/views/wordImport/reviewItems';
import { shortAnswerItems } from './support/wordImportFixtures';

const types = FALLBACK_QUESTION_TYPES;

/** A settled choice item with options a, b, c; b carries a picture. */
function choiceItem(): ReviewItem {
  const [item] = shortAnswerItems(['题']);
  Object.assign(item, {
    type: 'single_choice',
    options: ['a', 'b', 'c'].map(plainRichContent),
    optionIds: ['oa', 'ob', 'oc'],
    resourceRefs: [
      { resourceId: 'r1', contentSlot: 'option', optionId: 'ob' },
      { resourceId: 'r2', contentSlot: 'stem', optionId: null },
    ],
    duplicateNeedsCheck: false,
    duplicateKind: 'suspected',
    duplicateAction: 'keep',
  });
  return item;
}

const texts = (item: ReviewItem) => item.options.map((option) => option.plainText);

describe('editing a review item', () => {
  it.each([
    ['fill_blank', [], ['r2']],
    ['true_false', ['正确', '错误'], ['r2']],
    ['multiple_choice', ['a', 'b', 'c'], ['r1', 'r2']],
  ])('changing the type to %s gives options %j and keeps pictures %j', (code, options, kept) => {
    const item = choiceItem();
    changeItemType(item, code, types);
    expect(texts(item)).toEqual(options);
    expect(item.optionIds).toHaveLength(options.length);
    expect(item.resourceRefs.map((ref) => ref.resourceId)).toEqual(kept);
    expect([item.duplicateNeedsCheck, item.duplicateAction]).toEqual([true, null]);
  });

  it('gives a choice type two empty options when the item had none', () => {
    const [item] = shortAnswerItems(['题']);
    changeItemType(item, 'single_choice', types);
    expect(texts(item)).toEqual(['', '']);
    expect(item.diagnostic).toBe(CHOICE_OPTIONS_MESSAGE);
  });

  it("adds and removes options, never below two, dropping the removed option's pictures", () => {
    const item = choiceItem();
    expect(removeOption(item, 1, types)).toBe(true);
    expect([texts(item), item.optionIds, item.resourceRefs.map((ref) => ref.resourceId)]).toEqual([
      ['a', 'c'],
      ['oa', 'oc'],
      ['r2'],
    ]);
    expect(item.duplicateNeedsCheck).toBe(true);
    expect(removeOption(item, 0, types)).toBe(false);
    addOption(item, types);
    expect(texts(item)).toEqual(['a', 'c', '']);
    expect(item.diagnostic).toBe(CHOICE_OPTIONS_MESSAGE);
  });

  it('offers option editing for choice types other than true_false', () => {
    const item = choiceItem();
    expect(optionsEditable(item, types)).toBe(true);
    expect(optionsEditable({ ...item, type: 'true_false' }, types)).toBe(false);
    expect(optionsEditable({ ...item, type: 'short_answer' }, types)).toBe(false);
  });

  it('keeps the duplicate state when only the explanation, place or tags change', () => {
    const item = choiceItem();
    itemEdited(item, types, false);
    expect([item.duplicateNeedsCheck, item.duplicateAction, item.status]).toEqual([false, 'keep', 'ok']);
  });
});
