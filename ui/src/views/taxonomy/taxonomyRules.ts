import type { ChapterApi, SubjectApi, TaxonomyOrderItemApi } from '@/shared/api';

// The code points the core trims and treats as white space (Unicode White_Space). JavaScript's
// own trim differs: it also drops U+FEFF and keeps U+0085.
export const WHITE_SPACE_CLASS = '\\t-\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
const EDGE_WHITE_SPACE = new RegExp(`^[${WHITE_SPACE_CLASS}]+|[${WHITE_SPACE_CLASS}]+$`, 'gu');

export const SUBJECT_NAME_MAX = 50;
export const CHAPTER_NAME_MAX = 100;
export const TAG_NAME_MAX = 50;
export const TAXONOMY_ORDER_STEP = 1024;

export function trimWhiteSpace(text: string): string {
  return text.replace(EDGE_WHITE_SPACE, '');
}

/** The name as the core will store it: trimmed, NFKC-normalised, trimmed again. */
export function normalizeTaxonomyName(text: string): string {
  return trimWhiteSpace(trimWhiteSpace(text).normalize('NFKC'));
}

/** Two names are the same for the views exactly when these keys are equal; inner spaces count. */
export function localNameKey(name: string): string {
  return normalizeTaxonomyName(name).toLocaleLowerCase('zh-CN');
}

/** Characters as the core counts them: code points, not UTF-16 units. */
export function countCharacters(text: string): number {
  return [...text].length;
}

/** What the name prompt says about a typed name, or null when it may be saved. */
export function nameProblem(text: string, max: number, label = ''): string | null {
  const name = normalizeTaxonomyName(text);
  if (name === '') return `${label}名称不能为空`;
  if (countCharacters(name) > max) return `${label}名称不能超过 ${max} 个字符`;
  return null;
}

export function sameName(a: string, b: string): boolean {
  return localNameKey(a) === localNameKey(b);
}

/** Whether another item of the scope (not `exceptId`) already bears this name. */
export function nameTaken(name: string, scope: ReadonlyArray<{ id: string; name: string }>, exceptId?: string): boolean {
  const key = localNameKey(name);
  return scope.some((item) => item.id !== exceptId && localNameKey(item.name) === key);
}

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

const pad = (value: number) => String(value).padStart(2, '0');

/** Year/month/day in local time, e.g. 2026/03/07. */
export function formatDate(ms: number): string {
  const when = new Date(ms);
  return `${when.getFullYear()}/${pad(when.getMonth() + 1)}/${pad(when.getDate())}`;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function formatLastAccess(ms: number | null, now: Date = new Date()): string {
  if (ms === null) return '从未访问';
  const when = new Date(ms);
  const time = `${pad(when.getHours())}:${pad(when.getMinutes())}`;
  if (sameDay(when, now)) return `今天 ${time}`;
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(when, yesterday)) return `昨天 ${time}`;
  return formatDate(ms);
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

/** Create commands answer the new id as a JSON string; anything else is no id. */
export function createdId(answer: unknown): string | null {
  return typeof answer === 'string' && answer !== '' ? answer : null;
}
