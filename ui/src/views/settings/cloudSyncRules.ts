// The cloud tab's sync section: its words and its two actions, as plain functions over injected calls.
import { needsCloudBinding } from '@/appBackground';
import { toErrorMessage } from '@/shared/api';
import type {
  CloudAccountStatusApi,
  CloudSyncConflictApi,
  CloudSyncPreflightApi,
  CloudSyncResultApi,
  ResolveCloudSyncConflictRequestApi,
} from '@/shared/api';
import { formatDateTime } from '@/shared/formats';

export const SYNC_NOW_LABEL = '立即同步';
export const SYNC_FAILURE_FALLBACK = '云同步失败';
export const FIRST_SYNC_TITLE = '首次同步';
export const FIRST_SYNC_CONFIRM = '开始同步';
export const FIRST_SYNC_CANCEL = '取消';
export const CONFLICTS_TITLE = '同步冲突';
export const NO_CONFLICTS = '没有需要处理的冲突。';
export const USE_CLOUD_CONFIRM = '使用云端版本会覆盖本机的这一项，确定继续吗？';

export type CloudSyncResolution = 'use_cloud' | 'keep_local';

export const RESOLUTION_LABELS: Record<CloudSyncResolution, string> = {
  use_cloud: '使用云端版本',
  keep_local: '保留本机版本',
};

/**
 * What the first synchronisation will merge, and the account it binds the bank to for good. The
 * core's count leaves the built-in question types out (a fresh bank holds no data), but the run
 * uploads them like every other type: they are counted here, so that the run's "上传" agrees.
 */
export function firstSyncMessage(preflight: CloudSyncPreflightApi, username: string, builtinTypeCount = 0): string {
  const local = preflight.localEntityCount + builtinTypeCount;
  const builtins = builtinTypeCount > 0 ? `、内置题型 ${builtinTypeCount} 个` : '';
  return (
    `本机题库有 ${local} 项内容（其中题目 ${preflight.localQuestionCount} 道${builtins}），` +
    `云端账号有 ${preflight.cloudEntityCount} 项内容（其中题目 ${preflight.cloudQuestionCount} 道）。` +
    `同步会合并两边的内容，并把当前题库绑定到云账号“${username}”，之后不能改用其他账号同步。`
  );
}

/** A run that left conflicts or skipped items is a warning, every other a success. */
export function syncResultTone(
  result: Pick<CloudSyncResultApi, 'conflictCount' | 'skippedCount'>,
): 'success' | 'warning' {
  return result.conflictCount === 0 && result.skippedCount === 0 ? 'success' : 'warning';
}

const KIND_LABELS: Record<string, string> = {
  question_type: '题型',
  subject: '学科',
  chapter: '章节',
  tag: '标签',
  resource: '图片',
  question: '题目',
};

export function conflictKindLabel(kind: string): string {
  return KIND_LABELS[kind] ?? kind;
}

export interface ConflictRow {
  id: string;
  kind: string;
  entityId: string;
  detected: string;
  message: string;
}

/** The list's rows in the order the core answered (newest first). */
export function conflictRows(conflicts: readonly CloudSyncConflictApi[]): ConflictRow[] {
  return conflicts.map((c) => ({
    id: c.id,
    kind: conflictKindLabel(c.entityKind),
    entityId: c.entityId,
    detected: formatDateTime(c.detectedAtMs),
    message: c.message,
  }));
}

export function resolveRequest(id: string, resolution: CloudSyncResolution): ResolveCloudSyncConflictRequestApi {
  return { id, resolution };
}

export interface SyncNowCalls {
  preflight(): Promise<CloudSyncPreflightApi>;
  /** The built-in question types of the bank, which the run uploads too. */
  builtinTypeCount?: number;
  /** Shows the first-sync question; true only when the user chose to start. */
  confirmFirstSync(message: string): Promise<boolean>;
  syncNow(): Promise<CloudSyncResultApi>;
  /** Reads the status, the conflicts and the bank again; never rejects. */
  reload(): Promise<void>;
  notify(tone: 'success' | 'warning' | 'error', text: string): void;
}

/**
 * One manual synchronisation. An unbound bank is bound by it, so the user sees both sides'
 * counts and agrees first. Whatever the run's outcome, what it committed is read again.
 */
export async function syncNowFlow(
  status: CloudAccountStatusApi | null,
  calls: SyncNowCalls,
): Promise<CloudSyncResultApi | null> {
  if (!status?.canSync) return null;
  const failed = (failure: unknown) => {
    calls.notify('error', toErrorMessage(failure, SYNC_FAILURE_FALLBACK));
    return null;
  };
  if (needsCloudBinding(status)) {
    let preflight: CloudSyncPreflightApi;
    try {
      preflight = await calls.preflight();
    } catch (failure) {
      return failed(failure);
    }
    const message = firstSyncMessage(preflight, status.user?.username ?? '', calls.builtinTypeCount);
    if (!(await calls.confirmFirstSync(message))) return null;
  }
  try {
    const result = await calls.syncNow();
    calls.notify(syncResultTone(result), result.message);
    return result;
  } catch (failure) {
    return failed(failure);
  } finally {
    await calls.reload();
  }
}

export interface ResolveCalls {
  /** Asked before the cloud version overwrites the local one; true to go on. */
  confirmUseCloud(message: string): Promise<boolean>;
  /** Answers with the conflicts still open, which replace the list. */
  resolve(request: ResolveCloudSyncConflictRequestApi): Promise<CloudSyncConflictApi[]>;
  reload(): Promise<void>;
  failed(text: string): void;
}

/** Settles one conflict; "use_cloud" overwrites the local entity, so it is confirmed first. */
export async function resolveConflictFlow(
  id: string,
  resolution: CloudSyncResolution,
  calls: ResolveCalls,
): Promise<boolean> {
  if (resolution === 'use_cloud' && !(await calls.confirmUseCloud(USE_CLOUD_CONFIRM))) return false;
  try {
    await calls.resolve(resolveRequest(id, resolution));
    return true;
  } catch (failure) {
    calls.failed(toErrorMessage(failure, SYNC_FAILURE_FALLBACK));
    return false;
  } finally {
    await calls.reload();
  }
}
