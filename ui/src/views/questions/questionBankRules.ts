import type {
  BatchTagMode,
  BatchUsageOperation,
  QuestionApi,
  QuestionBatchEditRequestApi,
  QuestionUsageFilter,
} from '@/shared/api';
import type { ContextMenuItem } from '@/components/AppContextMenu.vue';
import type { PlainTableColumn } from '@/components/plainTableRules';

export const USAGE_OPTIONS: { value: QuestionUsageFilter; label: string }[] = [
  { value: 'all', label: '全部' },
  { value: 'never', label: '从未使用' },
  { value: 'recently_unused', label: '近期未使用' },
];

export const TAG_MODE_OPTIONS: { value: BatchTagMode; label: string }[] = [
  { value: 'keep', label: '保持' },
  { value: 'append', label: '追加' },
  { value: 'remove', label: '移除' },
  { value: 'replace', label: '替换' },
];

export const BATCH_USAGE_OPTIONS: { value: BatchUsageOperation; label: string }[] = [
  { value: 'keep', label: '保持' },
  { value: 'reset_never', label: '重置为从未使用' },
];

export interface BatchEditForm {
  subjectId: string | null;
  chapterId: string | null;
  tagMode: BatchTagMode;
  tagIds: string[];
  usage: BatchUsageOperation;
}

export function emptyBatchEditForm(): BatchEditForm {
  return { subjectId: null, chapterId: null, tagMode: 'keep', tagIds: [], usage: 'keep' };
}

/** The request for the selected rows, each at the version the list showed. */
export function batchEditRequest(rows: readonly QuestionApi[], form: BatchEditForm): QuestionBatchEditRequestApi {
  return {
    questions: rows.map((row) => ({ id: row.id, expectedContentVersion: row.contentVersion })),
    classification: form.subjectId && form.chapterId ? { subjectId: form.subjectId, chapterId: form.chapterId } : null,
    usageOperation: form.usage,
    tagOperation: { mode: form.tagMode, tagIds: form.tagMode === 'keep' ? [] : [...form.tagIds] },
  };
}

export const ROW_MENU: ContextMenuItem[] = [
  { id: 'preview', label: '预览' },
  { id: 'edit', label: '编辑' },
  { id: 'copy', label: '复制为新题' },
  { id: 'recycle', label: '移入回收站', danger: true, dividerBefore: true },
];

/** The list's columns after the selection one; each key names the view's slot for its cells. */
export const LIST_COLUMNS: PlainTableColumn[] = [
  { key: 'stem', label: '题干', minWidth: 200 },
  { key: 'type', label: '题型', width: 72 },
  { key: 'place', label: '学科 · 章节', minWidth: 100 },
  { key: 'tags', label: '标签', minWidth: 70 },
  { key: 'lastUsed', label: '最近使用', width: 106 },
  { key: 'updated', label: '更新时间', width: 106 },
  { key: 'actions', label: '操作', width: 200, className: 'question-bank__actions' },
];

/** The classes of a small informational tag, for the tags drawn in each row. */
export const ROW_TAG_CLASS = 'el-tag el-tag--info el-tag--small el-tag--light question-bank__tag';

/** The classes of a link button of the row's own actions. */
export function rowActionClass(item: Pick<ContextMenuItem, 'danger'>): string {
  return `el-button el-button--${item.danger ? 'danger' : 'primary'} is-link`;
}

export function formatOptionalDate(ms: number | null, format: (ms: number) => string, none = '从未使用'): string {
  return ms === null ? none : format(ms);
}

/** What the list says until its first answer for the current filters: it is loading, not empty. */
export const LIST_LOADING_TEXT = '正在读取题目…';
