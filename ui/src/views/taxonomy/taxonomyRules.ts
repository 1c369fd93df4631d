import type { ChapterApi, SubjectApi, TaxonomyOrderItemApi } from '@/shared/api';

export const SUBJECT_NAME_MAX = 50;
export const CHAPTER_NAME_MAX = 100;
export const TAXONOMY_ORDER_STEP = 1024;

/** A copy ordered by `sortOrder`; equal values keep the core's order. */
export function bySortOrder<T extends { sortOrder: number }>(items: readonly T[]): T[] {
  return [...items].sort((a, b) => a.sortOrder - b.sortOrder);
}

/**
 * The reorder list for ids read from the screen, or null when they are not a rearrangement of
 * the stored ids (the list changed under the user's hands).
 */
export function buildOrderItems(
  newIds: readonly string[],
  storedIds: readonly string[],
  step = TAXONOMY_ORDER_STEP,
): TaxonomyOrderItemApi[] | null {
  if (newIds.length !== storedIds.length) return null;
  const stored = new Set(storedIds);
  const seen = new Set<string>();
  for (const id of newIds) {
    if (seen.has(id) || !stored.has(id)) return null;
    seen.add(id);
  }
  return newIds.map((id, index) => ({ id, sortOrder: (index + 1) * step }));
}

/** Items in the order of `ids`; items the ids do not name follow in their own order. */
export function arrangeByIds<T extends { id: string }>(items: readonly T[], ids: readonly string[] | null): T[] {
  if (!ids) return [...items];
  const position = new Map(ids.map((id, index) => [id, index]));
  const rank = (item: T) => position.get(item.id) ?? ids.length;
  return [...items].sort((a, b) => rank(a) - rank(b));
}

/** Why a subject cannot be deleted yet, or null when it can. */
export function subjectDeleteBlock(subject: SubjectApi): string | null {
  const chapters = subject.chapters.length;
  if (chapters === 0 && subject.questionCount === 0) return null;
  return `“${subject.name}”下还有 ${chapters} 个章节、${subject.questionCount} 道题。请先移动或删除关联内容。`;
}

export function chapterDeleteBlock(chapter: ChapterApi): string | null {
  if (chapter.questionCount === 0) return null;
  return `“${chapter.name}”中还有 ${chapter.questionCount} 道题，请先将这些题目移动到其他章节。`;
}
