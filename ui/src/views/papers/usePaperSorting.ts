// Dragging the paper's questions into another order within their type: in the picking view's
// list of chosen questions and in each type's section of the editing view. The lists are taken
// up again whenever the mode or the sections change, as they are drawn anew.
import { computed, nextTick, onBeforeUnmount, onMounted, watch, type Ref } from 'vue';
import type Sortable from 'sortablejs';
import type { PaperItemApi } from '@/shared/api';
import { createSortableList } from '@/shared/sortableList';

export interface SortingStore {
  readonly current: { readonly items: readonly PaperItemApi[] };
  reorderItemsWithinType(type: string, ids: readonly string[]): void;
}

const DRAG = { delay: 400, filter: 'button, .paper-row__actions', sameGroupAttribute: 'type' } as const;

/** The lists as the template holds them: the chosen questions, and one per type's section. */
export interface SortedLists {
  manualList: Readonly<Ref<HTMLElement | null>>;
  groupLists: Readonly<Ref<HTMLElement[]>>;
}

export function usePaperSorting(
  store: SortingStore,
  mode: Readonly<Ref<string>>,
  groups: Readonly<Ref<readonly { type: string; items: readonly PaperItemApi[] }[]>>,
  { manualList, groupLists }: SortedLists,
): void {
  let sortables: Sortable[] = [];

  function detachSortables(): void {
    for (const sortable of sortables) sortable.destroy();
    sortables = [];
  }

  function attachSortables(): void {
    detachSortables();
    if (mode.value === 'manual' && manualList.value) {
      sortables.push(
        createSortableList(
          manualList.value,
          (ids, moved) => {
            const type = moved.dataset.type ?? '';
            const ofType = ids.filter(
              (id) => store.current.items.find((item) => item.id === id)?.snapshot.type === type,
            );
            store.reorderItemsWithinType(type, ofType);
          },
          DRAG,
        ),
      );
    }
    if (mode.value === 'edit') {
      for (const list of groupLists.value) {
        const type = list.dataset.type ?? '';
        sortables.push(createSortableList(list, (ids) => store.reorderItemsWithinType(type, ids), DRAG));
      }
    }
  }

  const grouping = computed(
    () =>
      `${mode.value}|${groups.value.map((group) => `${group.type}:${group.items.map((i) => i.id).join(',')}`).join(';')}`,
  );
  watch(grouping, async () => {
    await nextTick();
    attachSortables();
  });
  onMounted(async () => {
    await nextTick();
    attachSortables();
  });
  onBeforeUnmount(detachSortables);
}
