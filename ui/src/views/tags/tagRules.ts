import type { TagApi } from '@/shared/api';

export const TAGS_PAGE_SIZE = 8;
export const TAG_COLORS = ['#2563eb', '#f59e0b', '#0f9f9a', '#7c3aed', '#ec4899', '#16a34a'] as const;

/** A stable colour per tag id, so a tag keeps its colour across lists and sessions. */
export function tagColor(id: string): string {
  let hash = 0;
  for (let index = 0; index < id.length; index += 1) {
    hash = (Math.imul(hash, 31) + id.charCodeAt(index)) >>> 0;
  }
  return TAG_COLORS[hash % TAG_COLORS.length];
}

const searchForm = (text: string) => text.normalize('NFKC').toLocaleLowerCase('zh-CN');
const collator = new Intl.Collator('zh-CN');

/** Tags whose name contains the search text, most used first, then by name. */
export function visibleTags(tags: readonly TagApi[], search: string): TagApi[] {
  const key = searchForm(search.trim());
  return tags
    .filter((tag) => searchForm(tag.name).includes(key))
    .sort((a, b) => b.questionCount - a.questionCount || collator.compare(a.name, b.name));
}

export function pageCount(shown: number): number {
  return Math.max(1, Math.ceil(shown / TAGS_PAGE_SIZE));
}

/** The page to show once the list holds `shown` tags: never past the last page. */
export function clampPage(page: number, shown: number): number {
  return Math.min(Math.max(1, page), pageCount(shown));
}

export function pageOf<T>(items: readonly T[], page: number): T[] {
  const start = (page - 1) * TAGS_PAGE_SIZE;
  return items.slice(start, start + TAGS_PAGE_SIZE);
}

export function pageSummary(page: number, shown: number): string {
  const first = shown === 0 ? 0 : (page - 1) * TAGS_PAGE_SIZE + 1;
  const last = Math.min(page * TAGS_PAGE_SIZE, shown);
  return `显示 ${first}–${last}，共 ${shown} 个标签`;
}

export function tagDeleteQuestion(tag: TagApi): string {
  const impact =
    tag.questionCount > 0
      ? `这个标签当前关联 ${tag.questionCount} 道题。删除后只会解除标签关系，不会删除题目。`
      : '这个标签还没有关联题目。';
  return `${impact} 确定删除“${tag.name}”吗？`;
}
