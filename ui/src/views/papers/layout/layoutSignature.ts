// Which paper a stored layout was made from, and a layout carried over to the same paper under
// another title or other item ids (a save that normalises the title, a copy made to edit again).
// Light on purpose: the paper store uses it without loading the layout editor.
import type { PaperApi, StoredPaperLayout } from '@/shared/api';

/** FNV-1a, 32 bits, over the UTF-16 code units of the text; 8 lower-case hex digits. */
export function fnv1a32Hex(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

type SignedPaper = Pick<PaperApi, 'title' | 'exportContentMode' | 'preferredTemplateId' | 'items'>;

/** What a layout was built from: title, content mode, template and every item's version. */
export function paperLayoutSignature(paper: SignedPaper): string {
  const parts = [paper.title, paper.exportContentMode, paper.preferredTemplateId ?? ''];
  for (const item of paper.items) {
    parts.push([item.id, item.position, item.snapshot.contentVersion, item.snapshot.updatedAt].join(':'));
  }
  return `paper-v1:${paper.items.length}:${fnv1a32Hex(parts.join('|'))}`;
}

/** The items of `to` by the ids they had in `from`: the same snapshots at the same positions, else null. */
function itemIdsCarried(from: SignedPaper, to: SignedPaper): Map<string, string> | null {
  if (from.items.length !== to.items.length) return null;
  const byPosition = new Map(from.items.map((item) => [item.position, item]));
  const ids = new Map<string, string>();
  for (const item of to.items) {
    const before = byPosition.get(item.position);
    const same =
      before !== undefined &&
      before.snapshot.id === item.snapshot.id &&
      before.snapshot.contentVersion === item.snapshot.contentVersion &&
      before.snapshot.updatedAt === item.snapshot.updatedAt;
    if (!same) return null;
    if (before.id !== item.id) ids.set(before.id, item.id);
  }
  return ids;
}

const FORMULA_ID_PREFIX = 'paper-formula:';

/** The document with every formula's reference to an item moved to the item's new id. */
function withItemIds(value: unknown, ids: ReadonlyMap<string, string>): unknown {
  if (Array.isArray(value)) return value.map((entry) => withItemIds(entry, ids));
  if (value === null || typeof value !== 'object') return value;
  const moved: Record<string, unknown> = {};
  for (const [key, entry] of Object.entries(value)) {
    if (key === 'paperItemId' && typeof entry === 'string') moved[key] = ids.get(entry) ?? entry;
    else if (key === 'externalId' && typeof entry === 'string' && entry.startsWith(FORMULA_ID_PREFIX)) {
      const [itemId, ...rest] = entry.slice(FORMULA_ID_PREFIX.length).split(':');
      moved[key] = [`${FORMULA_ID_PREFIX}${ids.get(itemId) ?? itemId}`, ...rest].join(':');
    } else moved[key] = withItemIds(entry, ids);
  }
  return moved;
}

/**
 * The layout of `from` as the layout of `to`, the same paper under another title or other item
 * ids: a layout that was current for `from` is current for `to`, and its formulas name the items
 * of `to`. A layout already out of date stays so; one of another paper is left as it is.
 */
export function carryLayout(
  layout: StoredPaperLayout | null,
  from: SignedPaper,
  to: SignedPaper,
): StoredPaperLayout | null {
  if (!layout) return layout;
  const ids = itemIdsCarried(from, to);
  if (!ids) return layout;
  const current = layout.sourceSignature === paperLayoutSignature(from);
  return {
    ...layout,
    sourceSignature: current ? paperLayoutSignature(to) : layout.sourceSignature,
    data: (ids.size > 0 ? withItemIds(layout.data, ids) : layout.data) as StoredPaperLayout['data'],
  };
}
