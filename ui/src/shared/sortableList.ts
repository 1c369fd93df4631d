import Sortable from 'sortablejs';

/**
 * Makes the rows of `list` draggable by their `.drag-handle`. Each row carries its id in
 * `data-id`. After a drop at a new index the rows' ids in their new order reach `onReorder`;
 * the moved row itself goes back to where it was, because the list is drawn from data and only
 * a new order from the store may change it.
 */
export function createSortableList(list: HTMLElement, onReorder: (ids: string[]) => void): Sortable {
  return Sortable.create(list, {
    handle: '.drag-handle',
    animation: 180,
    forceFallback: true,
    fallbackOnBody: true,
    fallbackTolerance: 4,
    onEnd(event) {
      const { item, from, oldIndex, newIndex } = event;
      if (oldIndex === undefined || newIndex === undefined || oldIndex === newIndex) return;
      const ids = Array.from(from.children, (row) => (row as HTMLElement).dataset.id ?? '');
      from.removeChild(item);
      from.insertBefore(item, from.children[oldIndex] ?? null);
      onReorder(ids);
    },
  });
}
