// The backup section's words and its one action, as plain functions over injected calls.
import { toErrorMessage } from '@/shared/api';
import type { BackupCreateResultApi, BackupRecordApi } from '@/shared/api';
import { formatByteSize, formatDateTime } from '@/shared/formats';
import type { DataStage } from './dataRules';

export const BACKUP_CARD_TITLE = '创建完整备份';
export const BACKUP_CARD_TEXT = '备份题库数据库、受管图片和 Word 模板，写入后逐文件校验，不会覆盖已有文件。';
export const BACKUP_PROGRESS_TEXT = '正在写入并校验备份，请勿关闭软件。';
export const BACKUP_FAILED_FALLBACK = '备份未完成，当前数据没有改变';
export const NO_BACKUPS = '还没有备份。';

export function backupButtonLabel(desktop: boolean): string {
  return desktop ? '选择位置并备份' : '桌面版才能备份';
}

const KIND_LABELS: Record<string, string> = {
  manual: '手工备份',
  automatic: '自动备份',
  pre_restore: '恢复前备份',
  pre_migration: '升级前备份',
  data_move: '数据迁移备份',
};

export function backupKindLabel(kind: string): string {
  return KIND_LABELS[kind] ?? kind;
}

export function backupFileLabel(record: Pick<BackupRecordApi, 'status' | 'fileAvailable'>): string {
  if (record.status !== 'ready') return '不可用';
  if (record.fileAvailable === null) return '备份目录之外';
  return record.fileAvailable ? '可用' : '文件已移除';
}

export interface BackupRow {
  id: string;
  filename: string;
  kind: string;
  completed: string;
  size: string;
  file: string;
}

/** The list's rows in the order the core answered. */
export function backupRows(records: readonly BackupRecordApi[]): BackupRow[] {
  return records.map((r) => ({
    id: r.id,
    filename: r.displayFilename,
    kind: backupKindLabel(r.backupKind),
    completed: formatDateTime(r.completedAt ?? r.createdAt),
    size: formatByteSize(r.archiveByteSize),
    file: backupFileLabel(r),
  }));
}

export interface CreateBackupCalls {
  pickSavePath(): Promise<string | null>;
  createBackup(outputPath: string): Promise<BackupCreateResultApi>;
  setStage(stage: DataStage): void;
  reload(): Promise<unknown>;
  succeeded(message: string): void;
  failed(message: string): void;
}

/** Asks where to save, then writes and verifies the backup; no path chosen stops quietly. */
export async function createBackupFlow(calls: CreateBackupCalls): Promise<BackupCreateResultApi | null> {
  const path = await calls.pickSavePath();
  if (!path) return null;
  calls.setStage('backing-up');
  try {
    const result = await calls.createBackup(path);
    calls.setStage('idle');
    calls.succeeded(`备份已创建：${result.record.displayFilename}`);
    await calls.reload();
    return result;
  } catch (failure) {
    calls.setStage('idle');
    calls.failed(toErrorMessage(failure, BACKUP_FAILED_FALLBACK));
    return null;
  }
}
