// Duplicate checks of review items: against the bank in batches of 100, then within the import,
// and the remembered action per duplicate kind.
import type {
  QuestionDraftApi,
  QuestionDuplicateBatchRequestApi,
  QuestionDuplicateBatchResultApi,
  QuestionDuplicateCandidateApi,
  QuestionDuplicateCheckApi,
  QuestionTypeApi,
} from '@/shared/api';
import { toErrorMessage } from '@/shared/api/errors';
import { chunked } from '@/shared/batches';
import { withTimeLimit } from '@/shared/timeLimit';
import { newNodeId } from '@/components/richText/nodeIds';
import { itemQuestionDraft } from './importDraft';
import { checkItem, itemCheckMessage } from './itemChecks';
import type { ReviewItem } from './reviewItems';

export const CHECK_BATCH_SIZE = 100;
export const CHECK_TIME_LIMIT_MS = 30_000;
export const IN_BATCH_TIME_LIMIT_MS = 60_000;
export const CONTENT_CHANGED_MESSAGE = '题目内容在重复检查期间发生变化，本批题目需要重新检查。';
export const IN_BATCH_CONTENT_CHANGED_MESSAGE = '题目内容在批次内重复检查期间发生变化，本批题目需要重新检查。';
export const RETRY_NOTICE = ' 本批题目均未通过完整检查，可点击“重试检查”继续。';

type DuplicateAction = NonNullable<ReviewItem['duplicateAction']>;
type DuplicateKind = Exclude<ReviewItem['duplicateKind'], 'none'>;
export type RememberedActions = Partial<Record<DuplicateKind, DuplicateAction>>;

export function contentFingerprint(item: ReviewItem): string {
  return JSON.stringify([item.type, item.stem, item.options, item.answer]);
}

export function isImportCandidate(candidate: QuestionDuplicateCandidateApi | null): boolean {
  return candidate?.sourceKind === 'import-item';
}

export function inBatchCandidate(item: ReviewItem): QuestionDuplicateCandidateApi {
  const text = item.stem.plainText.replace(/\s+/gu, ' ').trim();
  const characters = [...text];
  return {
    id: item.id,
    type: item.type,
    stemPreview: characters.length > 160 ? `${characters.slice(0, 160).join('')}…` : text,
    subjectName: '本批导入',
    chapterName: `第 ${item.ordinal} 题`,
    similarityPercent: 100,
    contentVersion: 0,
    sourceKind: 'import-item',
    sourceOrdinal: item.ordinal,
  };
}

/** Gives the remembered action of its kind to an item that has a candidate and no action yet. */
export function applyRememberedAction(item: ReviewItem, remembered: RememberedActions): void {
  if (item.duplicateKind === 'none' || !item.duplicateCandidate || item.duplicateAction !== null) return;
  const action = remembered[item.duplicateKind];
  if (!action || (action === 'overwrite' && isImportCandidate(item.duplicateCandidate))) return;
  item.duplicateAction = action;
}

function sameCandidate(a: QuestionDuplicateCandidateApi | null, b: QuestionDuplicateCandidateApi | null): boolean {
  if (a === null || b === null) return a === b;
  return a.id === b.id && a.contentVersion === b.contentVersion && a.similarityPercent === b.similarityPercent;
}

function takeResult(
  item: ReviewItem,
  kind: ReviewItem['duplicateKind'],
  candidate: QuestionDuplicateCandidateApi | null,
) {
  if (kind !== item.duplicateKind || !sameCandidate(candidate, item.duplicateCandidate) || kind === 'none') {
    item.duplicateAction = null;
  }
  item.duplicateKind = kind;
  item.duplicateCandidate = kind === 'none' ? null : candidate;
}

/** Merges an in-batch result; an exact duplicate of a bank question keeps it. */
export function mergeInBatchResult(item: ReviewItem, check: QuestionDuplicateCheckApi): void {
  if (item.duplicateKind === 'exact' && !isImportCandidate(item.duplicateCandidate)) return;
  if (check.status === 'none' || !check.candidate) return;
  const takes =
    check.status === 'exact'
      ? item.duplicateKind !== 'exact'
      : item.duplicateKind === 'none' ||
        (item.duplicateKind === 'suspected' &&
          (item.duplicateCandidate?.similarityPercent ?? 0) < check.candidate.similarityPercent);
  if (takes) takeResult(item, check.status, check.candidate);
}

// ---- Progress -----------------------------------------------------------------------------------

export interface CheckProgress {
  phase: 'idle' | 'database' | 'import-batch';
  completed: number;
  total: number;
  withInBatchPass: boolean;
}

export function checkPercentage(progress: CheckProgress): number {
  if (progress.total === 0 || progress.phase === 'idle') return 0;
  const ratio = Math.min(Math.max(progress.completed / progress.total, 0), 1);
  if (!progress.withInBatchPass) return Math.round(ratio * 100);
  return progress.phase === 'database' ? Math.round(ratio * 50) : Math.round(50 + ratio * 50);
}

export function checkProgressText(progress: CheckProgress): string {
  if (progress.phase === 'database') return `正在与题库查重 ${progress.completed}/${progress.total}`;
  if (progress.phase === 'import-batch') return `正在检查本批次内部重复 ${progress.completed}/${progress.total}`;
  return '正在准备重复题检查';
}

// ---- A full check -------------------------------------------------------------------------------

export interface DuplicateCheckBackend {
  checkQuestionDuplicatesBatch(request: QuestionDuplicateBatchRequestApi): Promise<QuestionDuplicateBatchResultApi>;
  cancelQuestionDuplicateScan(scanId: string): Promise<unknown>;
}

export interface DuplicateCheckContext {
  backend: DuplicateCheckBackend;
  types: readonly QuestionTypeApi[];
  /** The items now in the list; results for others are dropped. */
  currentItems: () => readonly ReviewItem[];
  /** Whether this check is still of the current generation. */
  isCurrent: () => boolean;
  remembered: RememberedActions;
  onProgress: (progress: CheckProgress) => void;
  registerScan: (scanId: string) => void;
}

export interface DuplicateCheckOutcome {
  ok: boolean;
  /** The notice to show after a failure. */
  notice: string | null;
}

class CheckFailure extends Error {
  constructor(
    message: string,
    readonly contentChanged = false,
  ) {
    super(message);
  }
}

const OUTDATED = '重复题检查已失效，请重新检查。';

function entryFor(item: ReviewItem, context: DuplicateCheckContext): { clientId: string; draft: QuestionDraftApi } {
  return { clientId: item.id, draft: itemQuestionDraft(item, context.types) };
}

async function askBatch(
  context: DuplicateCheckContext,
  request: QuestionDuplicateBatchRequestApi,
  limitMs: number,
  timeoutText: string,
  failurePrefix: string,
  fallback: string,
) {
  try {
    return await withTimeLimit(context.backend.checkQuestionDuplicatesBatch(request), limitMs, timeoutText);
  } catch (error) {
    await context.backend.cancelQuestionDuplicateScan(request.scanId ?? '').catch(() => undefined);
    throw new CheckFailure(`${failurePrefix}${toErrorMessage(error, fallback)}`);
  }
}

function stillListed(item: ReviewItem, context: DuplicateCheckContext): boolean {
  if (!context.isCurrent()) throw new CheckFailure(OUTDATED);
  return context.currentItems().includes(item);
}

/** Checks the items against the bank and, with two or more, within the import. */
export async function runDuplicateCheck(
  items: readonly ReviewItem[],
  context: DuplicateCheckContext,
  withInBatchPass = true,
): Promise<DuplicateCheckOutcome> {
  const checked = items.filter((item) => itemCheckMessage(item, context.types) === null);
  if (checked.length === 0) return { ok: true, notice: null };
  const fingerprints = new Map(checked.map((item) => [item, contentFingerprint(item)]));
  const inBatch = withInBatchPass && checked.length >= 2;
  const scanId = newNodeId();
  context.registerScan(scanId);
  const progress: CheckProgress = { phase: 'database', completed: 0, total: checked.length, withInBatchPass: inBatch };
  context.onProgress({ ...progress });
  checked.forEach((item) => {
    item.duplicateChecking = true;
    checkItem(item, context.types);
  });
  try {
    await checkAgainstBank(checked, fingerprints, scanId, progress, context);
    if (inBatch) await checkWithinImport(checked, fingerprints, scanId, progress, context);
    return { ok: true, notice: null };
  } catch (error) {
    const failure = error instanceof CheckFailure ? error : new CheckFailure(toErrorMessage(error, '无法读取本地题库'));
    // Whoever outdated the check has already marked its items.
    if (!context.isCurrent()) return { ok: false, notice: null };
    for (const item of checked) {
      item.duplicateNeedsCheck = true;
      item.duplicateAction = null;
      item.duplicateCheckError = failure.message;
    }
    return { ok: false, notice: failure.contentChanged ? failure.message : `${failure.message}${RETRY_NOTICE}` };
  } finally {
    if (context.isCurrent()) {
      for (const item of checked.filter((candidate) => context.currentItems().includes(candidate))) {
        item.duplicateChecking = false;
        checkItem(item, context.types);
      }
    }
  }
}

async function checkAgainstBank(
  checked: ReviewItem[],
  fingerprints: Map<ReviewItem, string>,
  scanId: string,
  progress: CheckProgress,
  context: DuplicateCheckContext,
) {
  const firstOfFingerprint = new Map<string, ReviewItem>();
  const listed = (id: string) => context.currentItems().find((item) => item.id === id);
  for (const batch of chunked(checked, CHECK_BATCH_SIZE)) {
    const result = await askBatch(
      context,
      { mode: 'full', scanId, items: batch.map((item) => entryFor(item, context)) },
      CHECK_TIME_LIMIT_MS,
      '重复检查超过 30 秒，已停止等待。',
      '重复题检查失败：',
      '无法读取本地题库',
    );
    const entries = new Map(result.items.map((entry) => [entry.clientId, entry]));
    for (const item of batch) {
      if (!stillListed(item, context)) continue;
      if (contentFingerprint(item) !== fingerprints.get(item)) throw new CheckFailure(CONTENT_CHANGED_MESSAGE, true);
      const entry = entries.get(item.id);
      if (!entry) throw new CheckFailure('重复题检查失败：批量重复检查返回结果不完整。');
      let { status, candidate } = entry.check;
      const earlier = firstOfFingerprint.get(entry.exactFingerprint);
      const importItem = candidate && isImportCandidate(candidate) ? listed(candidate.id) : undefined;
      const source = importItem ?? earlier;
      if (source && (status !== 'exact' || isImportCandidate(candidate))) {
        status = 'exact';
        candidate = inBatchCandidate(source);
      }
      if (!earlier) firstOfFingerprint.set(entry.exactFingerprint, item);
      takeResult(item, status, candidate);
      item.duplicateNeedsCheck = false;
      item.duplicateCheckError = null;
      applyRememberedAction(item, context.remembered);
    }
    progress.completed += batch.length;
    context.onProgress({ ...progress });
  }
}

async function checkWithinImport(
  checked: ReviewItem[],
  fingerprints: Map<ReviewItem, string>,
  scanId: string,
  progress: CheckProgress,
  context: DuplicateCheckContext,
) {
  const taking = checked.filter(
    (item) =>
      context.currentItems().includes(item) &&
      !(item.duplicateKind === 'exact' && !isImportCandidate(item.duplicateCandidate)),
  );
  progress.phase = 'import-batch';
  if (taking.length < 2) {
    progress.completed = progress.total;
    context.onProgress({ ...progress });
    return;
  }
  progress.completed = checked.length - taking.length;
  context.onProgress({ ...progress });
  const result = await askBatch(
    context,
    { mode: 'import', scanId, items: taking.map((item) => entryFor(item, context)) },
    IN_BATCH_TIME_LIMIT_MS,
    '批次内重复检查超过 60 秒，已停止等待。',
    '批次内重复检查失败：',
    '无法比较本批题目',
  );
  const byId = new Map(checked.map((item) => [item.id, item]));
  taking.forEach((item, index) => {
    if (!stillListed(item, context)) return;
    if (contentFingerprint(item) !== fingerprints.get(item))
      throw new CheckFailure(IN_BATCH_CONTENT_CHANGED_MESSAGE, true);
    const entry = result.items[index];
    if (!entry) throw new CheckFailure('批次内重复检查失败：批次内重复检查返回结果不完整。');
    if (entry.clientId !== item.id) throw new CheckFailure('批次内重复检查失败：批次内重复检查返回结果不匹配。');
    const check = { ...entry.check };
    const source = check.candidate && isImportCandidate(check.candidate) ? byId.get(check.candidate.id) : undefined;
    if (source && check.candidate) {
      check.candidate = { ...inBatchCandidate(source), similarityPercent: check.candidate.similarityPercent };
    }
    mergeInBatchResult(item, check);
    item.duplicateNeedsCheck = false;
    applyRememberedAction(item, context.remembered);
  });
  progress.completed = progress.total;
  context.onProgress({ ...progress });
}

// ---- The duplicate dialog -----------------------------------------------------------------------

export const ACTION_LABELS: Readonly<Record<DuplicateAction, string>> = {
  skip: '跳过此题',
  overwrite: '覆盖原题',
  keep: '继续保留',
};

export const DUPLICATE_KIND_LABELS: Readonly<Record<DuplicateKind, string>> = {
  exact: '完全重复',
  suspected: '疑似重复',
};

/** Why the dialog cannot open for the item now, or null. */
export function duplicateDialogRefusal(
  item: ReviewItem,
  state: { dialogOpen: boolean; fullCheckRunning: boolean },
): string | null {
  if (state.dialogOpen) return '请先处理当前打开的重复题。';
  if (state.fullCheckRunning) return '整批重复题检查尚未完成，请等待进度结束后再选择处理方式。';
  if (item.duplicateChecking) return '这道题仍在执行重复检查，请稍候。';
  return null;
}

const settled = (item: ReviewItem): boolean =>
  !item.duplicateChecking && !item.duplicateNeedsCheck && item.duplicateCheckError === null;

/**
 * Gives the chosen action to the item and, when `sameForKind`, remembers it for the kind and
 * gives it to every ticked item of that kind that is settled. Answers the warning that
 * refuses the choice, or null.
 */
export function chooseDuplicateAction(
  item: ReviewItem,
  action: DuplicateAction,
  sameForKind: boolean,
  context: { items: readonly ReviewItem[]; remembered: RememberedActions; types: readonly QuestionTypeApi[] },
): string | null {
  if (!settled(item) || item.duplicateKind === 'none' || !item.duplicateCandidate)
    return '重复检查结果已变化，请重新检查后再选择处理方式。';
  if (action === 'overwrite' && isImportCandidate(item.duplicateCandidate))
    return '批次内较早的题目尚未写入题库，不能使用“覆盖原题”；请选择跳过或继续保留。';
  const kind = item.duplicateKind;
  const receivers = sameForKind
    ? context.items.filter(
        (other) =>
          (other.selected || other === item) &&
          other.duplicateKind === kind &&
          other.duplicateCandidate !== null &&
          settled(other) &&
          !(action === 'overwrite' && isImportCandidate(other.duplicateCandidate)),
      )
    : [item];
  if (sameForKind) context.remembered[kind] = action;
  for (const receiver of receivers) {
    receiver.duplicateAction = action;
    checkItem(receiver, context.types);
  }
  return null;
}

// ---- The page's checks --------------------------------------------------------------------------

export const CANCELLED_TEXT = '重复题检查已取消，可点击“重试检查”继续。';
export const CANCELLED_NOTICE = '重复题检查已取消，尚未检查的题目不会被导入。';
export { OUTDATED as OUTDATED_TEXT };

export interface CheckState {
  progress: CheckProgress;
  /** Full checks running now. */
  running: number;
}

export const IDLE_PROGRESS: CheckProgress = { phase: 'idle', completed: 0, total: 0, withInBatchPass: false };

export interface PageCheckDeps {
  backend: DuplicateCheckBackend;
  types: () => readonly QuestionTypeApi[];
  items: () => readonly ReviewItem[];
  remembered: RememberedActions;
  setNotice: (text: string) => void;
}

/**
 * The page's duplicate checks: full checks are counted, single-item checks queue behind them
 * one after another, and cancelling outdates every check of the current generation.
 */
export class PageDuplicateChecks {
  private generation = 0;
  private scans = new Set<string>();
  private queue: Promise<unknown> = Promise.resolve();
  private lastFull: Promise<boolean> | null = null;

  constructor(
    readonly state: CheckState,
    private readonly deps: PageCheckDeps,
  ) {}

  private context(mine: number, scans: string[], showProgress: boolean): DuplicateCheckContext {
    return {
      backend: this.deps.backend,
      types: this.deps.types(),
      currentItems: this.deps.items,
      isCurrent: () => mine === this.generation,
      remembered: this.deps.remembered,
      onProgress: (progress) => {
        if (showProgress && mine === this.generation) this.state.progress = progress;
      },
      registerScan: (scanId) => {
        scans.push(scanId);
        this.scans.add(scanId);
      },
    };
  }

  private async run(list: readonly ReviewItem[], full: boolean): Promise<boolean> {
    const mine = this.generation;
    const scans: string[] = [];
    try {
      const outcome = await runDuplicateCheck(list, this.context(mine, scans, full), full);
      if (outcome.notice !== null && mine === this.generation) this.deps.setNotice(outcome.notice);
      return outcome.ok;
    } finally {
      scans.forEach((scanId) => this.scans.delete(scanId));
    }
  }

  /** A full check of the items; single checks queued later wait for it. */
  full(list: readonly ReviewItem[]): Promise<boolean> {
    const mine = this.generation;
    this.state.running += 1;
    const check = this.run(list, true).finally(() => {
      if (mine !== this.generation) return;
      this.state.running -= 1;
      if (this.state.running === 0) this.state.progress = { ...IDLE_PROGRESS };
    });
    this.lastFull = check;
    this.queue = this.queue.then(() => check.catch(() => false));
    return check;
  }

  /** Checks one item alone, after every check queued before it. */
  single(item: ReviewItem): Promise<boolean> {
    const check = this.queue.then(() =>
      this.run([item], false).catch((error: unknown) => {
        item.duplicateNeedsCheck = true;
        item.duplicateCheckError = `自动检查失败：${toErrorMessage(error, '无法读取本地题库')}`;
        checkItem(item, this.deps.types());
        return false;
      }),
    );
    this.queue = check;
    return check;
  }

  /** How the last full check ended, after waiting for it; null when none is running. */
  async settledFull(): Promise<boolean | null> {
    if (this.state.running === 0 || this.lastFull === null) return null;
    return this.lastFull.catch(() => false);
  }

  /** Outdates every running check; answers whether one was running. */
  cancel(text: string): boolean {
    const running = this.state.running > 0 || this.deps.items().some((item) => item.duplicateChecking);
    if (!running) return false;
    const types = this.deps.types();
    for (const item of this.deps.items()) {
      if (itemCheckMessage(item, types) !== null) continue;
      item.duplicateChecking = false;
      item.duplicateNeedsCheck = true;
      item.duplicateCheckError = text;
      checkItem(item, types);
    }
    this.scans.forEach((scanId) => void this.deps.backend.cancelQuestionDuplicateScan(scanId).catch(() => undefined));
    this.scans.clear();
    this.generation += 1;
    this.state.running = 0;
    this.state.progress = { ...IDLE_PROGRESS };
    return true;
  }
}

/** The items "重试检查" takes: no check message, and due or failed. */
export function retryableItems(items: readonly ReviewItem[], types: readonly QuestionTypeApi[]): ReviewItem[] {
  return items.filter(
    (item) => itemCheckMessage(item, types) === null && (item.duplicateNeedsCheck || item.duplicateCheckError !== null),
  );
}
