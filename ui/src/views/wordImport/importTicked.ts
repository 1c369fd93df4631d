// One run of "导入本批": make sure every ticked item was checked, settle its duplicate, then
// overwrite and create in batches until done or stopped, and keep what is left for review.
import type { QuestionTypeApi } from '@/shared/api';
import { toErrorMessage } from '@/shared/api/errors';
import { itemQuestionDraft } from './importDraft';
import { applyRememberedAction, checkPercentage, checkProgressText, isImportCandidate } from './importDuplicates';
import type { CheckProgress, RememberedActions } from './importDuplicates';
import {
  groupOverwrites,
  overwriteConflictMessage,
  OVERWRITE_CONFLICT_MESSAGE,
  remainingItemsMessage,
  writeBatches,
  writeCreateBatch,
  writeOverwriteBatch,
  type BatchOutcome,
  type ImportWriteBackend,
  type OverwriteRow,
} from './importRun';
import { checkItem, itemCheckMessage } from './itemChecks';
import type { ReviewItem } from './reviewItems';

export type RunPhase =
  'checking' | 'resolving' | 'overwriting' | 'creating' | 'refreshing' | 'preserving' | 'stopping' | 'idle';

export interface RunState {
  phase: RunPhase;
  processed: number;
  total: number;
  stopRequested: boolean;
}

export const IDLE_RUN: RunState = { phase: 'idle', processed: 0, total: 0, stopRequested: false };

export const STOPPED_MESSAGE = '已停止导入，本次没有写入任何题目。';
export const CHECK_INCOMPLETE_MESSAGE = '重复题检查未完整完成，本次没有写入任何题目；请重试检查后再导入。';
export const DUPLICATE_LEFT_OPEN_MESSAGE = '已取消导入，请先完成重复题处理；尚未写入任何题目。';
export const CANDIDATE_CHANGED_MESSAGE = '原重复题候选已变化或尚未写入题库，请重新选择处理方式。';
export const STOP_NOTICE = '不会中断正在提交的数据库事务；当前批次完成后将保留其余题目。';
export const PRESERVE_FAILED_MESSAGE = '已完成本批可写入题目的导入，但剩余题目草稿尚未保存，请留在当前页面后重试。';
export const RUN_FAILED_MESSAGE = 'Word 导入过程中发生错误，未完成的题目仍保留在审查页。';

export function runPercentage(run: RunState, check: CheckProgress): number {
  if (run.phase === 'checking') return checkPercentage(check);
  if (run.total === 0) return 0;
  return Math.min(Math.round((run.processed / run.total) * 100), 100);
}

export function runPhaseText(run: RunState, check: CheckProgress, checkRunning: boolean): string {
  switch (run.phase) {
    case 'checking':
      return checkRunning ? checkProgressText(check) : '正在确认重复题检查结果';
    case 'resolving':
      return '正在整理本批处理方案';
    case 'overwriting':
      return `正在批量覆盖原题 ${run.processed}/${run.total}`;
    case 'creating':
      return `正在批量写入新题 ${run.processed}/${run.total}`;
    case 'refreshing':
      return '题目已写入，正在刷新题库统计';
    case 'preserving':
      return '正在保存尚未处理的审查草稿';
    case 'stopping':
      return '正在完成当前批次后停止';
    default:
      return '';
  }
}

const STOPPABLE: readonly RunPhase[] = ['checking', 'resolving', 'overwriting', 'creating'];

/** "停止后续批次": asks once; the batch being written completes. Answers whether it asked. */
export function requestStop(run: RunState): boolean {
  if (run.stopRequested || !STOPPABLE.includes(run.phase)) return false;
  run.stopRequested = true;
  run.phase = 'stopping';
  return true;
}

export interface ImportRunContext {
  backend: ImportWriteBackend;
  run: RunState;
  /** The items now under review. */
  items: () => readonly ReviewItem[];
  types: () => readonly QuestionTypeApi[];
  /** Items that failed, kept across runs until a new review starts. */
  failed: Set<string>;
  remembered: RememberedActions;
  operationIds: Map<string, string>;
  /** How a running full check ended, after waiting for it; null when none runs. */
  settledFullCheck: () => Promise<boolean | null>;
  fullCheck: (items: readonly ReviewItem[]) => Promise<boolean>;
  /** Opens the duplicate dialog; false when it was left without a choice. */
  settleDuplicate: (item: ReviewItem) => Promise<boolean>;
  setNotice: (text: string | null) => void;
  /** Reloads the bank and the taxonomy after a write, warning on its own. */
  refresh: () => Promise<void>;
  /** Counts the run's writes and skips into the page's results. */
  tally: (written: number, skipped: number) => void;
  /** Removes the finished items and keeps the rest; false when the draft could not be saved. */
  keepRemaining: (finished: ReadonlySet<string>) => Promise<boolean>;
}

export interface RunEnd {
  level: 'warning' | 'info' | 'error' | 'none';
  text: string;
  /** A full check of the remaining items is due after the run. */
  checkAfter: boolean;
}

const end = (level: RunEnd['level'], text: string, checkAfter = false): RunEnd => ({ level, text, checkAfter });

const isDue = (item: ReviewItem): boolean => item.duplicateNeedsCheck || item.duplicateCheckError !== null;

function fail(item: ReviewItem, message: string, context: ImportRunContext): void {
  context.failed.add(item.id);
  Object.assign(item, { status: 'error', diagnostic: message });
  context.run.processed += 1;
}

async function checksComplete(ticked: readonly ReviewItem[], context: ImportRunContext): Promise<RunEnd | null> {
  const incomplete = () => end('warning', context.run.stopRequested ? STOPPED_MESSAGE : CHECK_INCOMPLETE_MESSAGE);
  if ((await context.settledFullCheck()) === false) return incomplete();
  const types = context.types();
  const due = ticked.filter((item) => itemCheckMessage(item, types) === null && isDue(item));
  if (due.length > 0 && !(await context.fullCheck(due))) return incomplete();
  return context.run.stopRequested ? end('warning', STOPPED_MESSAGE) : null;
}

interface Sorted {
  creates: ReviewItem[];
  overwrites: ReviewItem[];
  skips: ReviewItem[];
}

/** Settles every ticked item's duplicate and sorts the items by what happens to them. */
async function resolve(ticked: readonly ReviewItem[], context: ImportRunContext): Promise<Sorted | RunEnd> {
  const types = context.types();
  for (const item of context.items()) {
    if (itemCheckMessage(item, types) === null) applyRememberedAction(item, context.remembered);
  }
  const taken: ReviewItem[] = [];
  for (const item of ticked) {
    if (itemCheckMessage(item, types) !== null || isDue(item)) {
      context.failed.add(item.id);
      context.run.processed += 1;
      continue;
    }
    if (item.duplicateKind !== 'none' && item.duplicateAction === null && !(await context.settleDuplicate(item)))
      return end('warning', DUPLICATE_LEFT_OPEN_MESSAGE);
    if (context.run.stopRequested) return end('warning', STOPPED_MESSAGE);
    taken.push(item);
  }
  const sorted: Sorted = { creates: [], overwrites: [], skips: [] };
  for (const item of taken) {
    if (item.duplicateAction === 'skip') {
      sorted.skips.push(item);
      context.failed.delete(item.id);
      context.run.processed += 1;
    } else if (item.duplicateAction === 'overwrite') {
      if (item.duplicateKind === 'none' || !item.duplicateCandidate || isImportCandidate(item.duplicateCandidate))
        fail(item, CANDIDATE_CHANGED_MESSAGE, context);
      else sorted.overwrites.push(item);
    } else sorted.creates.push(item);
  }
  return sorted;
}

interface Writing {
  finished: Set<string>;
  written: number;
  skipped: number;
  uncertain: boolean;
}

function take(outcome: BatchOutcome, writing: Writing, context: ImportRunContext): void {
  outcome.written.forEach((id) => {
    writing.finished.add(id);
    context.failed.delete(id);
  });
  for (const { id, message } of outcome.failed) {
    const item = context.items().find((candidate) => candidate.id === id);
    if (item) Object.assign(item, { status: 'error', diagnostic: message });
    context.failed.add(id);
  }
  writing.written += outcome.written.length;
  if (outcome.uncertain) {
    writing.uncertain = true;
    context.run.stopRequested = true;
    context.run.phase = 'stopping';
  }
}

async function write(sorted: Sorted, writing: Writing, context: ImportRunContext): Promise<RunEnd | null> {
  const types = context.types();
  const rows: OverwriteRow[] = sorted.overwrites.map((item) => ({
    clientId: item.id,
    targetQuestionId: item.duplicateCandidate?.id ?? '',
    baseContentVersion: item.duplicateCandidate?.contentVersion ?? 0,
    draft: itemQuestionDraft(item, types),
  }));
  const grouping = groupOverwrites(rows);
  if (grouping.conflicts.length > 0) {
    for (const row of grouping.conflicts.flat()) {
      const item = sorted.overwrites.find((candidate) => candidate.id === row.clientId);
      if (item) fail(item, OVERWRITE_CONFLICT_MESSAGE, context);
    }
    return end('warning', overwriteConflictMessage(grouping.conflicts.length));
  }
  for (const item of sorted.skips) writing.finished.add(item.id);
  writing.skipped = sorted.skips.length + grouping.merged.length;
  for (const row of grouping.merged) {
    writing.finished.add(row.clientId);
    context.failed.delete(row.clientId);
    context.run.processed += 1;
  }
  const notice = (text: string | null) => context.setNotice(text);
  for (const batch of writeBatches(grouping.representatives)) {
    if (context.run.stopRequested) break;
    context.run.phase = 'overwriting';
    take(await writeOverwriteBatch(context.backend, batch, context.operationIds, notice), writing, context);
    context.run.processed += batch.length;
  }
  for (const batch of writeBatches(sorted.creates)) {
    if (context.run.stopRequested) break;
    context.run.phase = 'creating';
    const drafts = batch.map((item) => itemQuestionDraft(item, types));
    take(await writeCreateBatch(context.backend, drafts, notice), writing, context);
    context.run.processed += batch.length;
  }
  return null;
}

/** After a write the bank changed under every unfinished item: its check is due again. */
function dueAgain(finished: ReadonlySet<string>, context: ImportRunContext): void {
  const types = context.types();
  for (const item of context.items()) {
    if (finished.has(item.id) || itemCheckMessage(item, types) !== null) continue;
    item.duplicateNeedsCheck = true;
    item.duplicateAction = null;
    item.duplicateCheckError = null;
    checkItem(item, types);
  }
}

/** Runs the import of the ticked items and answers the message that ends it. */
export async function importTickedItems(ticked: readonly ReviewItem[], context: ImportRunContext): Promise<RunEnd> {
  const run = context.run;
  Object.assign(run, { phase: 'checking', processed: 0, total: ticked.length, stopRequested: false });
  const writing: Writing = { finished: new Set(), written: 0, skipped: 0, uncertain: false };
  try {
    const unchecked = await checksComplete(ticked, context);
    if (unchecked) return unchecked;
    run.phase = 'resolving';
    const sorted = await resolve(ticked, context);
    if (!('creates' in sorted)) return sorted;
    const refused = await write(sorted, writing, context);
    if (refused) return refused;
    if (writing.written > 0) {
      run.phase = 'refreshing';
      await context.refresh();
    }
    context.tally(writing.written, writing.skipped);
    if (writing.written > 0 || writing.uncertain) dueAgain(writing.finished, context);
    run.phase = 'preserving';
    if (!(await context.keepRemaining(writing.finished))) return end('warning', PRESERVE_FAILED_MESSAGE);
    const remaining = context.items().length;
    if (remaining === 0) return end('none', '');
    const text = remainingItemsMessage({
      written: writing.written,
      skipped: writing.skipped,
      remaining,
      stopped: run.stopRequested,
    });
    return end('info', text, writing.written > 0 && !writing.uncertain);
  } catch (error) {
    return end('error', toErrorMessage(error, RUN_FAILED_MESSAGE));
  } finally {
    Object.assign(run, { ...IDLE_RUN });
  }
}
