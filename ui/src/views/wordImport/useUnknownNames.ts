// The two questions that follow recognition: question types and tags the bank does not know yet.
// Each is asked only when the items name such a type or tag; then the review goes on.
import { ref, type Ref } from 'vue';
import type { QuestionTypeApi, SaveQuestionTypeRequestApi, TagApi } from '@/shared/api';
import { notifyFailure, toast } from '@/shared/feedback';
import type { ReviewItem } from './reviewItems';
import {
  settleUnknownTags,
  settleUnknownTypes,
  unknownTagRows,
  unknownTypeRows,
  type UnknownTagRow,
  type UnknownTypeRow,
} from './unknownNames';

export interface UnknownNamesPage {
  items: Ref<ReviewItem[]>;
  types: () => readonly QuestionTypeApi[];
  tags: () => readonly TagApi[];
  saveType(request: SaveQuestionTypeRequestApi): Promise<QuestionTypeApi>;
  /** Creates the tag; answers its id. */
  createTag(name: string): Promise<string>;
  markChanged(): void;
  /** Runs once both questions are settled (or were not needed). */
  settled(): Promise<void>;
}

export function useUnknownNames(page: UnknownNamesPage) {
  const typeRows = ref<UnknownTypeRow[]>([]);
  const tagRows = ref<UnknownTagRow[]>([]);
  const typesDialogOpen = ref(false);
  const tagsDialogOpen = ref(false);
  const dialogBusy = ref(false);

  function askTags(): void {
    tagRows.value = unknownTagRows(page.items.value);
    if (tagRows.value.length > 0) tagsDialogOpen.value = true;
    else void page.settled();
  }

  /** Asks about the recognised items' unknown types, then their unknown tags. */
  function ask(): void {
    typeRows.value = unknownTypeRows(page.items.value, page.types());
    if (typeRows.value.length > 0) typesDialogOpen.value = true;
    else askTags();
  }

  async function busyWhile(work: () => Promise<void>, failure: string): Promise<void> {
    dialogBusy.value = true;
    try {
      await work();
    } catch (error) {
      notifyFailure(toast, error, failure);
    } finally {
      dialogBusy.value = false;
    }
  }

  const confirmTypes = () =>
    busyWhile(async () => {
      const warning = await settleUnknownTypes(typeRows.value, page.items.value, page.types(), page.saveType);
      if (warning !== null) return void toast.warning(warning);
      typesDialogOpen.value = false;
      page.markChanged();
      askTags();
      toast.success('来源文件中的新题型已经确认');
    }, '新题型处理失败');

  const confirmTags = () =>
    busyWhile(async () => {
      const message = await settleUnknownTags(
        tagRows.value,
        page.items.value,
        page.tags(),
        page.types(),
        page.createTag,
      );
      tagsDialogOpen.value = false;
      page.markChanged();
      await page.settled();
      toast.success(message);
    }, 'Excel 标签确认失败');

  return { typeRows, tagRows, typesDialogOpen, tagsDialogOpen, dialogBusy, ask, confirmTypes, confirmTags };
}
