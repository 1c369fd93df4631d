// Filtering and paging of the history list, all in the page over the list read once.
import type { PaperSummaryApi } from '@/shared/api';
import { lowerCase, normalizeTaxonomyName, trimWhiteSpace } from '@/shared/text';
import { pager } from '@/shared/paging';
import { formatDateTime } from '@/shared/dates';
export { chineseNumeral as chineseOrdinal } from '@/shared/numerals';

export type HistoryStatus = 'all' | 'saved' | 'draft';
export type HistoryTime = 'all' | 'month' | 'quarter';

export interface HistoryFilters {
  status: HistoryStatus;
  keyword: string;
  subject: string | null;
  time: HistoryTime;
}

export const HISTORY_PAGE_SIZE = 50;
export const historyPager = pager(HISTORY_PAGE_SIZE);
const DAY_MS = 86_400_000;
const TIME_SPAN_DAYS: Record<HistoryTime, number | null> = { all: null, month: 30, quarter: 90 };

export function searchKey(text: string): string {
  return lowerCase(trimWhiteSpace(text).normalize('NFKC'));
}

/** The distinct non-empty subject summaries, in order of first appearance. */
export function subjectChoices(papers: readonly PaperSummaryApi[]): string[] {
  return [...new Set(papers.map((paper) => paper.subjectSummaryText).filter((text) => text !== ''))];
}

export function filterHistory(
  papers: readonly PaperSummaryApi[],
  filters: HistoryFilters,
  now = Date.now(),
): PaperSummaryApi[] {
  const keyword = searchKey(filters.keyword);
  const days = TIME_SPAN_DAYS[filters.time];
  return papers.filter((paper) => {
    if (filters.status !== 'all' && paper.status !== filters.status) return false;
    if (keyword !== '' && !lowerCase(normalizeTaxonomyName(paper.title)).includes(keyword)) return false;
    if (filters.subject && paper.subjectSummaryText !== filters.subject) return false;
    if (days !== null && (paper.savedAt ?? paper.updatedAt) < now - days * DAY_MS) return false;
    return true;
  });
}

export function historyStatusLabel(status: string): string {
  return status === 'saved' ? '已保存' : '草稿';
}

export function compositionLabel(mode: string): string {
  return mode === 'automatic' ? '自动组卷' : '手动组卷';
}

export function formatHistoryDate(ms: number): string {
  return new Date(ms).toLocaleDateString('zh-CN', { year: 'numeric', month: '2-digit', day: '2-digit' });
}

export function formatHistoryDateTime(ms: number): string {
  return formatDateTime(ms);
}

export function deleteConfirmation(title: string): string {
  return `当前数据库结构没有试卷回收站，删除后不能恢复。确定永久删除“${title}”吗？题库原题不会被删除。`;
}

export function batchDeleteLabel(selected: number): string {
  return selected > 0 ? `批量删除（${selected}）` : '批量删除';
}
