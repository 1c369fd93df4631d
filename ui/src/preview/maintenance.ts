// Backups, restores and data-folder moves, simulated: records and fixed sample figures only; no
// file of the computer is read or written.
import type {
  AutomaticBackupResultApi,
  BackupArchiveInspectionApi,
  BackupCreateResultApi,
  BackupRecordApi,
  DataMovePreviewApi,
  DataMoveResultApi,
  RestoreDataSummaryApi,
  RestorePreviewApi,
  RestoreResultApi,
  ScheduleDataMoveRequestApi,
  ScheduleDataMoveResultApi,
  ScheduleRestoreRequestApi,
  ScheduleRestoreResultApi,
} from '@/shared/api/types';
import { lowerCase, trimWhiteSpace } from '@/shared/text';
import type { PreviewContext } from './context';
import { copy, fail, sampleDigest } from './rules';

export const SAMPLE = {
  databaseUuid: '01900000-0000-7000-8000-000000000001',
  schemaVersion: 8,
  appVersion: '0.1.0',
  archiveByteSize: 197_132_288,
  payloadByteSize: 195_035_136,
  payloadFileCount: 24,
  currentResources: 8,
  backupResources: 126,
  moveFileCount: 152,
  moveByteSize: 197_132_288,
} as const;

const PLAN_LIFETIME = 1_800_000;
const DAY = 86_400_000;
const BACKUP_FOLDER = 'C:\\Users\\Teacher\\Documents\\vazo\\backup\\';

const lastPart = (path: string) => {
  const parts = trimWhiteSpace(path ?? '')
    .split(/[\\/]/)
    .filter((part) => part !== '');
  return parts[parts.length - 1] ?? '';
};
const isRmz = (path: string) => /\.rmz$/i.test(trimWhiteSpace(path ?? ''));

export function listBackups(ctx: PreviewContext): BackupRecordApi[] {
  return copy([...ctx.state.backups].sort((a, b) => b.createdAt - a.createdAt));
}

function backupRecord(ctx: PreviewContext, outputPath: string, backupKind: string): BackupRecordApi {
  const now = ctx.now();
  const archiveSha256Hex = sampleDigest(`${outputPath}\u0000${now}`);
  return {
    id: ctx.uuid(),
    backupKind,
    status: 'ready',
    displayFilename: lastPart(outputPath) || `RAdadu备份_${now}.rmz`,
    formatVersion: 1,
    databaseSchemaVersion: SAMPLE.schemaVersion,
    sourceDatabaseUuid: SAMPLE.databaseUuid,
    sourceAppVersion: SAMPLE.appVersion,
    archiveSha256Hex,
    manifestSha256Hex: sampleDigest(`manifest\u0000${archiveSha256Hex}`),
    archiveByteSize: SAMPLE.archiveByteSize,
    payloadFileCount: SAMPLE.payloadFileCount,
    payloadByteSize: SAMPLE.payloadByteSize,
    createdAt: now,
    completedAt: now,
    fileAvailable: true,
    errorCode: null,
    errorMessage: null,
  };
}

export function createBackup(ctx: PreviewContext, outputPath: string): BackupCreateResultApi {
  if (!isRmz(outputPath)) fail('备份文件名必须使用 .rmz 扩展名。', 'BACKUP_ARCHIVE_REJECTED');
  const record = backupRecord(ctx, outputPath, 'manual');
  ctx.state.backups.unshift(record);
  ctx.save();
  return { outputPath, record: copy(record) };
}

export function runAutomaticBackup(ctx: PreviewContext): AutomaticBackupResultApi {
  const settings = ctx.state.settings;
  const last = ctx.state.backups
    .filter((record) => record.backupKind === 'automatic' && record.status === 'ready')
    .sort((a, b) => b.createdAt - a.createdAt)[0];
  const lastBackupAt = last ? (last.completedAt ?? last.createdAt) : null;
  const base = { record: null, prunedCount: 0, warnings: [] as string[] };
  if (!settings.automaticBackupEnabled) {
    return { ...base, outcome: 'disabled', message: '自动备份已关闭。', lastBackupAt, nextDueAt: null };
  }
  const interval = settings.automaticBackupIntervalDays * DAY;
  const now = ctx.now();
  if (lastBackupAt !== null && now - lastBackupAt < interval) {
    return {
      ...base,
      outcome: 'not_due',
      message: '自动备份尚未到期。',
      lastBackupAt,
      nextDueAt: lastBackupAt + interval,
    };
  }
  const record = backupRecord(ctx, `${BACKUP_FOLDER}RAdadu_自动备份_${now}.rmz`, 'automatic');
  ctx.state.backups.unshift(record);
  const pruned = new Set(
    ctx.state.backups
      .filter((item) => item.backupKind === 'automatic')
      .sort((a, b) => b.createdAt - a.createdAt)
      .slice(Math.max(0, settings.automaticBackupRetentionCount))
      .map((item) => item.id),
  );
  ctx.state.backups = ctx.state.backups.filter((item) => !pruned.has(item.id));
  ctx.save();
  return {
    outcome: 'created',
    message: '自动备份已创建并完成校验。',
    record: copy(record),
    prunedCount: pruned.size,
    lastBackupAt: now,
    nextDueAt: now + interval,
    warnings: [],
  };
}

export function inspectBackup(ctx: PreviewContext, backupPath: string): BackupArchiveInspectionApi {
  if (!isRmz(backupPath)) fail('所选文件不是 .rmz 题库备份。', 'BACKUP_ARCHIVE_REJECTED');
  const newest = [...ctx.state.backups].sort((a, b) => b.createdAt - a.createdAt)[0];
  if (newest) {
    return {
      formatVersion: newest.formatVersion,
      createdAt: newest.createdAt,
      sourceAppVersion: newest.sourceAppVersion,
      databaseSchemaVersion: newest.databaseSchemaVersion,
      sourceDatabaseUuid: newest.sourceDatabaseUuid,
      archiveSha256Hex: newest.archiveSha256Hex ?? sampleDigest(backupPath),
      manifestSha256Hex: newest.manifestSha256Hex ?? sampleDigest(`manifest\u0000${backupPath}`),
      archiveByteSize: newest.archiveByteSize ?? SAMPLE.archiveByteSize,
      payloadByteSize: newest.payloadByteSize,
      payloadFileCount: newest.payloadFileCount,
    };
  }
  return {
    formatVersion: 1,
    createdAt: ctx.now(),
    sourceAppVersion: SAMPLE.appVersion,
    databaseSchemaVersion: SAMPLE.schemaVersion,
    sourceDatabaseUuid: SAMPLE.databaseUuid,
    archiveSha256Hex: sampleDigest(backupPath),
    manifestSha256Hex: sampleDigest(`manifest\u0000${backupPath}`),
    archiveByteSize: SAMPLE.archiveByteSize,
    payloadByteSize: SAMPLE.payloadByteSize,
    payloadFileCount: SAMPLE.payloadFileCount,
  };
}

function currentSummary(ctx: PreviewContext): RestoreDataSummaryApi {
  return {
    databaseUuid: SAMPLE.databaseUuid,
    databaseSchemaVersion: SAMPLE.schemaVersion,
    questionCount: ctx.state.questions.filter((question) => !question.deletedAt).length,
    paperCount: ctx.state.papers.filter((paper) => paper.status === 'saved').length,
    templateCount: ctx.state.templates.length,
    resourceCount: SAMPLE.currentResources,
  };
}

export function prepareRestore(ctx: PreviewContext, backupPath: string): RestorePreviewApi {
  const inspection = inspectBackup(ctx, backupPath);
  const current = currentSummary(ctx);
  const preview: RestorePreviewApi = {
    restoreToken: ctx.uuid(),
    expiresAt: ctx.now() + PLAN_LIFETIME,
    sourceDisplayFilename: lastPart(backupPath) || '题库备份.rmz',
    archiveInspection: inspection,
    currentSummary: current,
    incomingSummary: {
      databaseUuid: inspection.sourceDatabaseUuid,
      databaseSchemaVersion: inspection.databaseSchemaVersion,
      questionCount: Math.max(current.questionCount, 308),
      paperCount: Math.max(current.paperCount, 18),
      templateCount: Math.max(current.templateCount, 3),
      resourceCount: SAMPLE.backupResources,
    },
    currentDatabaseHealthy: true,
    warnings: [
      '确认后会先为当前数据创建完整的恢复前备份，再重启并切换数据。',
      '恢复完成后会保留原数据目录；出现异常时会自动回滚。',
    ],
    automaticPreRestoreBackupRequired: true,
    requiresRestart: true,
  };
  ctx.memory.restorePlan = { backupPath, preview };
  return copy(preview);
}

export function cancelRestore(ctx: PreviewContext, restoreToken: string): void {
  const plan = ctx.memory.restorePlan;
  if (plan && plan.preview.restoreToken !== restoreToken) {
    fail('恢复确认信息已失效，请重新选择备份。', 'RESTORE_PLAN_INVALID');
  }
  ctx.memory.restorePlan = null;
}

export function scheduleRestore(ctx: PreviewContext, request: ScheduleRestoreRequestApi): ScheduleRestoreResultApi {
  const plan = ctx.memory.restorePlan;
  if (!plan || plan.preview.restoreToken !== request?.restoreToken) {
    fail('恢复确认信息已失效，请重新选择备份。', 'RESTORE_PLAN_INVALID');
  }
  const now = ctx.now();
  if (now > plan.preview.expiresAt) fail('恢复确认已过期，请重新选择并校验备份文件。', 'RESTORE_PLAN_EXPIRED');
  if (!request.confirmedCurrentDataReplacement) fail('必须明确确认当前题库数据将被备份内容替换。');
  if (request.expectedArchiveSha256Hex !== plan.preview.archiveInspection.archiveSha256Hex) {
    fail('恢复确认的备份摘要与预检结果不一致。', 'RESTORE_CONFIRMATION_MISMATCH');
  }
  const preRestoreBackupFilename = `RAdadu_恢复前_${now}.rmz`;
  const result: RestoreResultApi = {
    operationId: plan.preview.restoreToken,
    outcome: 'success',
    restoredDatabaseUuid: plan.preview.incomingSummary.databaseUuid,
    preRestoreBackupFilename,
    summary: copy(plan.preview.incomingSummary),
    durationMs: 1250,
    warnings: ['浏览器预览只模拟重启后的成功结果，不会改写本机真实题库文件。'],
    errorMessage: null,
  };
  ctx.state.lastRestoreResult = result;
  ctx.save();
  ctx.memory.restorePlan = null;
  return { operationId: result.operationId, preRestoreBackupFilename, requiresRestart: false };
}

export const getLastRestoreResult = (ctx: PreviewContext) => copy(ctx.state.lastRestoreResult);

export function acknowledgeRestoreResult(ctx: PreviewContext, operationId: string): void {
  const result = ctx.state.lastRestoreResult;
  if (result && result.operationId !== operationId) fail('恢复结果与确认请求不一致。');
  ctx.state.lastRestoreResult = null;
  ctx.save();
}

export function prepareDataMove(ctx: PreviewContext, targetDataRoot: string): DataMovePreviewApi {
  const target = trimWhiteSpace(targetDataRoot ?? '');
  if (!/^[A-Za-z]:\\/.test(target)) fail('目标数据目录必须是 Windows 绝对路径。');
  if (lowerCase(target) === lowerCase(ctx.state.dataRoot)) fail('目标目录不能与当前数据目录相同。');
  const preview: DataMovePreviewApi = {
    moveToken: ctx.uuid(),
    expiresAt: ctx.now() + PLAN_LIFETIME,
    sourceDataRoot: ctx.state.dataRoot,
    targetDataRoot: target,
    estimatedFileCount: SAMPLE.moveFileCount,
    estimatedByteSize: SAMPLE.moveByteSize,
    warnings: [
      '执行时会冻结写入，创建一致的数据库快照并逐文件校验。',
      '迁移成功后软件会自动重启；旧数据目录会原样保留。',
    ],
    requiresRestart: true,
  };
  ctx.memory.movePlan = preview;
  return copy(preview);
}

export function cancelDataMove(ctx: PreviewContext, moveToken: string): void {
  const plan = ctx.memory.movePlan;
  if (plan && plan.moveToken !== moveToken) fail('数据迁移计划已失效，请重新选择目录。', 'DATA_MOVE_PLAN_INVALID');
  ctx.memory.movePlan = null;
}

export function scheduleDataMove(ctx: PreviewContext, request: ScheduleDataMoveRequestApi): ScheduleDataMoveResultApi {
  const plan = ctx.memory.movePlan;
  if (!plan || plan.moveToken !== request?.moveToken) {
    fail('数据迁移计划已失效，请重新选择目录。', 'DATA_MOVE_PLAN_INVALID');
  }
  if (ctx.now() > plan.expiresAt) fail('数据迁移确认已过期，请重新选择目录。', 'DATA_MOVE_PLAN_EXPIRED');
  if (!request.confirmedKeepOldData) fail('必须明确确认迁移完成后保留旧数据目录。');
  if (
    request.expectedSourceDataRoot !== plan.sourceDataRoot ||
    request.expectedTargetDataRoot !== plan.targetDataRoot
  ) {
    fail('数据迁移确认与预检结果不一致。', 'DATA_MOVE_CONFIRMATION_MISMATCH');
  }
  const result: DataMoveResultApi = {
    operationId: plan.moveToken,
    outcome: 'success',
    activeDataRoot: plan.targetDataRoot,
    retainedDataRoot: plan.sourceDataRoot,
    copiedFileCount: plan.estimatedFileCount,
    copiedByteSize: plan.estimatedByteSize,
    durationMs: 1680,
    warnings: ['浏览器预览只模拟目录切换，不会复制或移动本机文件。'],
    errorMessage: null,
  };
  ctx.state.dataRoot = plan.targetDataRoot;
  ctx.state.lastDataMoveResult = result;
  ctx.save();
  ctx.memory.movePlan = null;
  return {
    operationId: result.operationId,
    sourceDataRoot: plan.sourceDataRoot,
    targetDataRoot: plan.targetDataRoot,
    copiedFileCount: result.copiedFileCount,
    copiedByteSize: result.copiedByteSize,
    requiresRestart: false,
  };
}

export const getLastDataMoveResult = (ctx: PreviewContext) => copy(ctx.state.lastDataMoveResult);

export function acknowledgeDataMoveResult(ctx: PreviewContext, operationId: string): void {
  const result = ctx.state.lastDataMoveResult;
  if (result && result.operationId !== operationId) fail('数据迁移结果与确认请求不一致。');
  ctx.state.lastDataMoveResult = null;
  ctx.save();
}
