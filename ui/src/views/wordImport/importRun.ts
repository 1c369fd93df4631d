// Writing the ticked review items into the bank: timed writes confirmed once with the same
// request, overwrites grouped per bank question, and batches of new questions whose outcome is
// read back from the bank when the confirmation fails.
import type {
  ImportedQuestionOverwriteRequestApi,
  ImportedQuestionOverwriteResultApi,
  QuestionApi,
  QuestionDraftApi,
  RichContentApi,
} from '@/shared/api';
import { toErrorMessage } from '@/shared/api/errors';
import { withTimeLimit } from '@/shared/timeLimit';
import { newNodeId } from '@/components/richText/nodeIds';

export const WRITE_BATCH_SIZE = 100;
export const WRITE_TIME_LIMIT_MS = 60_000;

export const OVERWRITE_CONFLICT_MESSAGE =
  '源文件中有多行准备覆盖同一道原题，但内容不同。请只勾选要保留的一行后再导入。';
export const OVERWRITE_MISMATCH_MESSAGE = '批量覆盖返回的题目标识与本批请求不一致，请保留草稿并重试。';
export const CREATE_MISMATCH_MESSAGE = '批量保存返回的题目标识与本批请求不一致，请重试导入。';
export const OVERWRITE_FAILED_MESSAGE = '整批覆盖原题失败，本批事务未部分写入。';
export const CREATE_FAILED_MESSAGE = '整批写入本地题库失败，未自动重试以避免重复保存。';
export const BATCH_SIZE_MESSAGE = '批处理大小必须是正整数。';

/** A write whose outcome stays unknown after its confirmation. */
export class ImportWriteUncertainError extends Error {
  constructor(label: string, failure: unknown) {
    super(`${label}的最终写入结果暂时无法确认；后续批次已停止，未确认题目已保留。${toErrorMessage(failure, '')}`);
    this.name = 'ImportWriteUncertainError';
  }
}

export function writeBatches<T>(items: readonly T[], size = WRITE_BATCH_SIZE): T[][] {
  if (!Number.isInteger(size) || size <= 0) throw new Error(BATCH_SIZE_MESSAGE);
  const batches: T[][] = [];
  for (let start = 0; start < items.length; start += size) batches.push(items.slice(start, start + size));
  return batches;
}

/**
 * Calls the write with 60 s; after a time-out repeats the very same call once. A second
 * failure leaves the outcome unknown.
 */
export async function timedWrite<R>(
  label: string,
  call: () => Promise<R>,
  setNotice: (text: string | null) => void,
): Promise<R> {
  const timeoutText = `${label}超过 60 秒，正在确认是否已经写入。`;
  try {
    return await withTimeLimit(call(), WRITE_TIME_LIMIT_MS, timeoutText);
  } catch (error) {
    if (!(error instanceof Error) || error.message !== timeoutText) throw error;
  }
  setNotice(`${label}响应较慢，正在使用同一批次标识安全确认结果。`);
  try {
    const result = await withTimeLimit(call(), WRITE_TIME_LIMIT_MS, `${label}在再次确认后仍未返回。`);
    setNotice(null);
    return result;
  } catch (error) {
    throw new ImportWriteUncertainError(label, error);
  }
}

// ---- Semantic signature -------------------------------------------------------------------------

function canonical(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const entries = Object.entries(value as Record<string, unknown>)
      .filter(([, inner]) => inner !== undefined)
      .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    return `{${entries.map(([key, inner]) => `${JSON.stringify(key)}:${canonical(inner)}`).join(',')}}`;
  }
  return JSON.stringify(value ?? null);
}

function withoutNodeIds(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(withoutNodeIds);
  if (value === null || typeof value !== 'object') return value;
  return Object.fromEntries(
    Object.entries(value as Record<string, unknown>)
      .filter(([key]) => key !== 'nodeId' && key !== 'data-node-id')
      .map(([key, inner]) => [key, withoutNodeIds(inner)]),
  );
}

const lineBreaks = (text: string): string => text.replace(/\r\n?/g, '\n');

function contentSignature(content: RichContentApi): unknown {
  return {
    schemaVersion: content.schemaVersion,
    editor: content.editor ?? null,
    document: content.document === undefined || content.document === null ? null : withoutNodeIds(content.document),
    html: lineBreaks(content.html.replace(/\s+data-node-id\s*=\s*("[^"]*"|'[^']*')/gi, '')),
    plainText: lineBreaks(content.plainText),
    sourceOoxml: content.sourceOoxml ?? null,
  };
}

/** What two drafts must share to count as the same content. */
export function semanticSignature(draft: QuestionDraftApi): string {
  const positions = new Map(draft.options.map((option) => [option.id, option.position]));
  const refs = draft.resourceRefs
    .map((ref) =>
      canonical({
        resourceId: ref.resourceId,
        contentSlot: ref.contentSlot,
        optionPosition: ref.contentSlot === 'option' ? (positions.get(ref.optionId ?? '') ?? null) : null,
      }),
    )
    .sort();
  return canonical({
    type: draft.type,
    stem: contentSignature(draft.stem),
    options: draft.options.map((option) => contentSignature(option.content)),
    answer: contentSignature(draft.answer),
    explanation: contentSignature(draft.explanation),
    subjectId: draft.subjectId,
    chapterId: draft.chapterId,
    tagIds: [...draft.tagIds].sort(),
    resourceRefs: refs.map((ref) => JSON.parse(ref) as unknown),
  });
}

// ---- Overwrites ---------------------------------------------------------------------------------

export interface OverwriteRow {
  clientId: string;
  targetQuestionId: string;
  baseContentVersion: number;
  draft: QuestionDraftApi;
}

export interface OverwriteGrouping {
  representatives: OverwriteRow[];
  /** Rows with the same content as their group's representative; they count as skipped. */
  merged: OverwriteRow[];
  /** Rows of groups that would overwrite one question with different contents. */
  conflicts: OverwriteRow[][];
}

export function groupOverwrites(rows: readonly OverwriteRow[]): OverwriteGrouping {
  const groups = new Map<string, OverwriteRow[]>();
  for (const row of rows) groups.set(row.targetQuestionId, [...(groups.get(row.targetQuestionId) ?? []), row]);
  const grouping: OverwriteGrouping = { representatives: [], merged: [], conflicts: [] };
  for (const group of groups.values()) {
    const signatures = new Set(group.map((row) => semanticSignature(row.draft)));
    if (signatures.size > 1) grouping.conflicts.push(group);
    else {
      grouping.representatives.push(group[0]);
      grouping.merged.push(...group.slice(1));
    }
  }
  return grouping;
}

export function overwriteBatchKey(batch: readonly OverwriteRow[]): string {
  return JSON.stringify(
    batch.map((row) => ({
      clientId: row.clientId,
      targetQuestionId: row.targetQuestionId,
      baseContentVersion: row.baseContentVersion,
      semanticSignature: semanticSignature(row.draft),
    })),
  );
}

export interface ImportWriteBackend {
  saveImportedQuestions(drafts: QuestionDraftApi[]): Promise<string[]>;
  saveImportedQuestionOverwrites(
    request: ImportedQuestionOverwriteRequestApi,
  ): Promise<ImportedQuestionOverwriteResultApi>;
  getQuestion(id: string): Promise<QuestionApi | null>;
}

export interface BatchOutcome {
  written: string[];
  failed: Array<{ id: string; message: string }>;
  /** The outcome of some item stays unknown: the run stops after this batch. */
  uncertain: boolean;
}

function failedBatch(ids: readonly string[], message: string, uncertain: boolean): BatchOutcome {
  return { written: [], failed: ids.map((id) => ({ id, message })), uncertain };
}

/**
 * Overwrites one batch. The operation id stays remembered under the batch key until the
 * batch succeeds or fails for certain, so that a repeated import replays the same operation.
 */
export async function writeOverwriteBatch(
  backend: ImportWriteBackend,
  batch: readonly OverwriteRow[],
  operationIds: Map<string, string>,
  setNotice: (text: string | null) => void,
): Promise<BatchOutcome> {
  const key = overwriteBatchKey(batch);
  const operationId = operationIds.get(key) ?? newNodeId();
  operationIds.set(key, operationId);
  const request: ImportedQuestionOverwriteRequestApi = {
    operationId,
    items: batch.map((row) => ({
      clientId: row.clientId,
      draft: { ...row.draft, questionId: row.targetQuestionId, baseContentVersion: row.baseContentVersion },
    })),
  };
  const ids = batch.map((row) => row.clientId);
  const label = `批量覆盖 ${batch.length} 道题`;
  let result: ImportedQuestionOverwriteResultApi;
  try {
    result = await timedWrite(label, () => backend.saveImportedQuestionOverwrites(request), setNotice);
  } catch (error) {
    const uncertain = error instanceof ImportWriteUncertainError;
    if (!uncertain) operationIds.delete(key);
    return failedBatch(ids, toErrorMessage(error, OVERWRITE_FAILED_MESSAGE), uncertain);
  }
  operationIds.delete(key);
  const targets = new Map(batch.map((row) => [row.clientId, row.targetQuestionId]));
  const consistent =
    result.operationId === operationId &&
    result.updatedCount === batch.length &&
    result.items.length === batch.length &&
    result.items.every((item) => targets.get(item.clientId) === item.questionId) &&
    new Set(result.items.map((item) => item.clientId)).size === batch.length;
  return consistent
    ? { written: ids, failed: [], uncertain: false }
    : failedBatch(ids, OVERWRITE_MISMATCH_MESSAGE, false);
}

/** Which of the ids the bank holds; null when the bank could not be read. */
async function idsInBank(backend: ImportWriteBackend, ids: readonly string[]): Promise<Set<string> | null> {
  try {
    const found = await Promise.all(ids.map((id) => backend.getQuestion(id)));
    return new Set(ids.filter((_, index) => found[index] !== null));
  } catch {
    return null;
  }
}

/**
 * Writes one batch of new questions. When even the confirmation fails, the first call may
 * have committed, so the bank is asked for the batch's ids: those found are written.
 */
export async function writeCreateBatch(
  backend: ImportWriteBackend,
  drafts: readonly QuestionDraftApi[],
  setNotice: (text: string | null) => void,
): Promise<BatchOutcome> {
  const ids = drafts.map((draft) => draft.id ?? '');
  const label = `批量写入 ${drafts.length} 道新题`;
  let returned: string[];
  try {
    returned = await timedWrite(label, () => backend.saveImportedQuestions([...drafts]), setNotice);
  } catch (error) {
    const message = toErrorMessage(error, CREATE_FAILED_MESSAGE);
    if (!(error instanceof ImportWriteUncertainError)) return failedBatch(ids, message, false);
    const found = await idsInBank(backend, ids);
    if (found === null) return failedBatch(ids, message, true);
    const missing = ids.filter((id) => !found.has(id));
    return {
      written: ids.filter((id) => found.has(id)),
      failed: missing.map((id) => ({ id, message })),
      uncertain: missing.length > 0,
    };
  }
  const expected = new Set(ids);
  const consistent =
    returned.length === ids.length && new Set(returned).size === ids.length && returned.every((id) => expected.has(id));
  return consistent ? { written: ids, failed: [], uncertain: false } : failedBatch(ids, CREATE_MISMATCH_MESSAGE, false);
}

// ---- The run's closing message -----------------------------------------------------------------

export interface RunTally {
  written: number;
  skipped: number;
  remaining: number;
  stopped: boolean;
}

/** The message after a run that leaves items under review. */
export function remainingItemsMessage(tally: RunTally): string {
  if (tally.stopped) {
    return `已停止后续批次；本批成功 ${tally.written} 道、跳过 ${tally.skipped} 道，剩余 ${tally.remaining} 道已保留。`;
  }
  if (tally.written === 0 && tally.skipped === 0) {
    return `本批没有题目写入或跳过；剩余 ${tally.remaining} 道已保留，请根据错误提示修复后重试。`;
  }
  return `本批成功 ${tally.written} 道、跳过 ${tally.skipped} 道；剩余 ${tally.remaining} 道继续审查。`;
}

export function overwriteConflictMessage(groups: number): string {
  return `发现 ${groups} 组“同一原题、不同内容”的覆盖冲突；为避免误覆盖，本次没有写入。`;
}
