// Writing the ticked items into the bank ("导入本批") and taking finished or skipped items out
// of the review, so that the draft keeps only what is left.
import { computed, reactive, type ComputedRef } from 'vue';
import type { QuestionTypeApi } from '@/shared/api';
import { BackendApi } from '@/shared/api';
import { toErrorMessage } from '@/shared/api/errors';
import { confirmAction, toast } from '@/shared/feedback';
import { withTimeLimit } from '@/shared/timeLimit';
import { OUTDATED_TEXT, type PageDuplicateChecks, type RememberedActions } from './importDuplicates';
import type { ImportPageState } from './importPageState';
import { IDLE_RUN, importTickedItems, requestStop, STOP_NOTICE, type RunState } from './importTicked';
import type { ReviewItem } from './reviewItems';

export interface ImportRunPage {
  types: () => readonly QuestionTypeApi[];
  ticked: ComputedRef<ReviewItem[]>;
  checks: PageDuplicateChecks;
  remembered: RememberedActions;
  operationIds: Map<string, string>;
  /** Items that failed, kept across runs until a new review starts. */
  failedItems: Set<string>;
  fullCheck(list?: readonly ReviewItem[]): Promise<boolean>;
  settleDuplicate(item: ReviewItem): Promise<boolean>;
  saveDraft(force: boolean, showErrors?: boolean): Promise<boolean>;
  deleteDraft(): Promise<void>;
  loadBank(): Promise<unknown>;
  refreshSnapshot(): Promise<boolean>;
}

export function useImportRun(state: ImportPageState, page: ImportRunPage) {
  const { step, items, activeId, counts, notice, busy, changed } = state;
  const runState = reactive<RunState>({ ...IDLE_RUN });
  const importing = computed(() => busy.value === 'importing');

  async function refreshAfterWriting(): Promise<void> {
    const [reload, refresh] = await Promise.allSettled([
      withTimeLimit(page.loadBank(), 15_000, '题库列表刷新超时；题目已经写入，重新进入题库页即可刷新。'),
      withTimeLimit(page.refreshSnapshot(), 15_000, '学科和章节计数刷新超时；题目已经写入，进入题库页时会再次刷新。'),
    ]);
    if (reload.status === 'rejected')
      toast.warning(toErrorMessage(reload.reason, '题目已经写入，但题库列表暂时无法刷新。'));
    if (refresh.status === 'rejected')
      toast.warning(toErrorMessage(refresh.reason, '题目已经写入，但学科和章节计数暂时无法刷新。'));
    else if (refresh.value === false)
      toast.warning('题目已经写入，但学科和章节计数暂时无法刷新；进入题库页时会再次刷新。');
  }

  /** Takes the finished items out of the list; the draft goes when none is left. */
  async function keepRemaining(finished: ReadonlySet<string>): Promise<boolean> {
    items.value = items.value.filter((item) => !finished.has(item.id));
    if (items.value.length === 0) {
      try {
        await page.deleteDraft();
        changed.value = false;
      } catch {
        changed.value = true;
        toast.warning('题目已处理，但旧审查草稿暂时无法删除。请留在本页并使用“重新选择”重试清理。');
      }
      step.value = 3;
      return true;
    }
    if (!items.value.some((item) => item.id === activeId.value)) activeId.value = items.value[0].id;
    changed.value = true;
    return page.saveDraft(true, false);
  }

  async function importTicked(): Promise<void> {
    if (page.ticked.value.length === 0) {
      toast.warning('请至少选择一道题目');
      return;
    }
    busy.value = 'importing';
    const end = await importTickedItems(page.ticked.value, {
      backend: BackendApi,
      run: runState,
      items: () => items.value,
      types: page.types,
      failed: page.failedItems,
      remembered: page.remembered,
      operationIds: page.operationIds,
      settledFullCheck: () => page.checks.settledFull(),
      fullCheck: page.fullCheck,
      settleDuplicate: page.settleDuplicate,
      setNotice: (text) => (notice.value = text),
      refresh: refreshAfterWriting,
      tally: (written, skipped) => {
        counts.value.success += written;
        counts.value.skipped += skipped;
        counts.value.failed = page.failedItems.size;
      },
      keepRemaining,
    });
    busy.value = null;
    counts.value.failed = page.failedItems.size;
    if (end.level === 'warning') toast.warning(end.text);
    else if (end.level === 'info') toast.info(end.text);
    else if (end.level === 'error') toast.error(end.text);
    if (end.checkAfter) void page.fullCheck();
  }

  function stopImport(): void {
    if (!requestStop(runState)) return;
    notice.value = STOP_NOTICE;
    page.checks.cancel(OUTDATED_TEXT);
  }

  async function skipItem(item: ReviewItem): Promise<void> {
    if (busy.value !== null) return;
    const agreed = await confirmAction({
      title: '跳过这道题',
      message: `确定不导入第 ${item.ordinal} 题吗？该题会从本次待处理列表和恢复草稿中移除。`,
      type: 'warning',
      confirmText: '确认跳过',
      cancelText: '继续保留',
    });
    if (!agreed || !items.value.includes(item)) return;
    page.failedItems.delete(item.id);
    counts.value.failed = page.failedItems.size;
    counts.value.skipped += 1;
    const kept = await keepRemaining(new Set([item.id]));
    if (step.value === 3) return;
    if (kept) {
      toast.success(`已跳过第 ${item.ordinal} 题，剩余 ${items.value.length} 道继续审查。`);
    } else {
      toast.warning('题目已从当前列表移除，但草稿尚未保存，请留在本页并重试保存。');
    }
  }

  return { runState, importing, importTicked, stopImport, skipItem };
}
