import type { TagApi } from '@/shared/api';
import { pager } from '@/shared/paging';
import { lowerCase } from '@/shared/text';

export const TAG_NAME_MAX = 50;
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

const searchForm = (text: string) => lowerCase(text.normalize('NFKC'));
const collator = new Intl.Collator('zh-CN');

/** Tags whose name contains the search text, most used first, then by name. */
export function visibleTags(tags: readonly TagApi[], search: string): TagApi[] {
  const key = searchForm(search.trim());
  return tags
    .filter((tag) => searchForm(tag.name).includes(key))
    .sort((a, b) => b.questionCount - a.questionCount || collator.compare(a.name, b.name));
}

const tagPages = pager(TAGS_PAGE_SIZE);
export const { pageCount, clampPage, pageOf } = tagPages;

export function pageSummary(page: number, shown: number): string {
  const { first, last } = tagPages.pageRange(page, shown);
  return `显示 ${first}–${last}，共 ${shown} 个标签`;
}

export function tagDeleteQuestion(tag: TagApi): string {
  const impact =
    tag.questionCount > 0
      ? `这个标签当前关联 ${tag.questionCount} 道题。删除后只会解除标签关系，不会删除题目。`
      : '这个标签还没有关联题目。';
  return `${impact} 确定删除“${tag.name}”吗？`;
}
