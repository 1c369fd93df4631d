import Sortable from 'sortablejs';

export interface SortableListOptions {
  /** Rows are dragged only by this element; none: the whole row after a long press. */
  handle?: string;
  /** Long press before a drag starts (mouse and touch alike). */
  delay?: number;
  /** Elements inside a row that never start a drag. */
  filter?: string;
  /** A row may only be dropped next to rows with the same value of this data attribute. */
  sameGroupAttribute?: string;
}

/**
 * Makes the rows of `list` draggable. Each row carries its id in `data-id`. After a drop at a
 * new index the rows' ids in their new order reach `onReorder`; the moved row itself goes back
 * to where it was, because the list is drawn from data and only a new order from the store may
 * change it.
 */
export function createSortableList(
  list: HTMLElement,
  onReorder: (ids: string[], moved: HTMLElement) => void,
  options: SortableListOptions = { handle: '.drag-handle' },
): Sortable {
  const group = options.sameGroupAttribute;
  return Sortable.create(list, {
    ...(options.handle ? { handle: options.handle } : {}),
    ...(options.delay ? { delay: options.delay, delayOnTouchOnly: false, touchStartThreshold: 5 } : {}),
    ...(options.filter ? { filter: options.filter, preventOnFilter: false } : {}),
    animation: 180,
    forceFallback: true,
    fallbackOnBody: true,
    fallbackTolerance: options.delay ? 5 : 4,
    onMove: group
      ? (event) => (event.related as HTMLElement).dataset[group] === (event.dragged as HTMLElement).dataset[group]
      : undefined,
    onEnd(event) {
      const { item, from, oldIndex, newIndex } = event;
      if (oldIndex === undefined || newIndex === undefined || oldIndex === newIndex) return;
      const ids = Array.from(from.children, (row) => (row as HTMLElement).dataset.id ?? '');
      from.removeChild(item);
      from.insertBefore(item, from.children[oldIndex] ?? null);
      onReorder(ids, item);
    },
  });
}
