// The dialog in which the teacher settles one item's duplicate: opened from the review or by
// the import run, it answers whether an action was chosen.
import { ref, type Ref } from 'vue';
import type { QuestionApi, QuestionTypeApi } from '@/shared/api';
import { BackendApi } from '@/shared/api';
import { toast } from '@/shared/feedback';
import {
  chooseDuplicateAction,
  contentFingerprint,
  duplicateDialogRefusal,
  isImportCandidate,
  type RememberedActions,
} from './importDuplicates';
import type { ReviewItem } from './reviewItems';

export interface DuplicateDialogPage {
  items: Ref<ReviewItem[]>;
  types: () => readonly QuestionTypeApi[];
  remembered: RememberedActions;
  fullCheckRunning: () => boolean;
  /** Checks one item again; answers whether the check finished. */
  checkSingle(item: ReviewItem): Promise<boolean>;
  markChanged(): void;
}

export function useDuplicateDialog(page: DuplicateDialogPage) {
  const duplicateDialog = ref<{
    item: ReviewItem;
    bankQuestion: QuestionApi | null;
    answer: (chosen: boolean) => void;
  } | null>(null);

  /** Opens the duplicate dialog for the item; resolves whether an action was chosen. */
  async function openDuplicateDialog(item: ReviewItem): Promise<boolean> {
    const refusal = duplicateDialogRefusal(item, {
      dialogOpen: duplicateDialog.value !== null,
      fullCheckRunning: page.fullCheckRunning(),
    });
    if (refusal !== null) {
      toast.warning(refusal);
      return false;
    }
    if (item.duplicateNeedsCheck || item.duplicateCheckError !== null) {
      const before = contentFingerprint(item);
      if (!(await page.checkSingle(item)) || contentFingerprint(item) !== before) return false;
    }
    const candidate = item.duplicateCandidate;
    if (item.duplicateKind === 'none' || candidate === null) return false;
    const bankQuestion = isImportCandidate(candidate)
      ? null
      : await BackendApi.getQuestion(candidate.id).catch(() => null);
    return new Promise((answer) => (duplicateDialog.value = { item, bankQuestion, answer }));
  }

  function closeDuplicateDialog(chosen: boolean): void {
    duplicateDialog.value?.answer(chosen);
    duplicateDialog.value = null;
  }

  function chooseDuplicate(action: NonNullable<ReviewItem['duplicateAction']>, sameForKind: boolean): void {
    const dialog = duplicateDialog.value;
    if (!dialog) return;
    const warning = chooseDuplicateAction(dialog.item, action, sameForKind, {
      items: page.items.value,
      remembered: page.remembered,
      types: page.types(),
    });
    if (warning !== null) {
      toast.warning(warning);
      if (action !== 'overwrite') closeDuplicateDialog(false);
      return;
    }
    page.markChanged();
    closeDuplicateDialog(true);
  }

  return { duplicateDialog, openDuplicateDialog, closeDuplicateDialog, chooseDuplicate };
}
