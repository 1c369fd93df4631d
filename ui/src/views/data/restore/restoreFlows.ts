// The restore's steps on the data management page, as plain functions over injected calls:
// choose and check a backup, discard or confirm the plan, read and acknowledge the outcome
// after the restart, and the step a leave takes.
import { toErrorMessage } from '@/shared/api';
import type {
  RestoreDataSummaryApi,
  RestorePreviewApi,
  RestoreResultApi,
  ScheduleRestoreRequestApi,
  ScheduleRestoreResultApi,
} from '@/shared/api';

export const RESTORE_CARD_TITLE = '从备份恢复';
export const RESTORE_CARD_TEXT = '先完整校验备份，再创建恢复前备份；重启切换失败时会自动回滚。';
export const DESKTOP_ONLY = '只能在 Windows 桌面版执行；浏览器演示不会读写电脑中的文件。';
export const SCHEDULING_LEAVE_WARNING = '正在提交需要重启的安全操作，请等待软件自动重启。';

export function restoreButtonLabel(desktop: boolean): string {
  return desktop ? '选择并检查备份' : '桌面版才能恢复';
}

/** What the page keeps of one restore. */
export interface RestoreState {
  preview: RestorePreviewApi | null;
  chosenPath: string;
  confirmed: boolean;
  dialogOpen: boolean;
  preparing: boolean;
  scheduling: boolean;
  scheduled: boolean;
  lastResult: RestoreResultApi | null;
}

export function initialRestoreState(): RestoreState {
  return {
    preview: null,
    chosenPath: '',
    confirmed: false,
    dialogOpen: false,
    preparing: false,
    scheduling: false,
    scheduled: false,
    lastResult: null,
  };
}

export interface RestoreCalls {
  desktop: boolean;
  pickBackupFile(): Promise<string | null>;
  prepareRestore(path: string): Promise<RestorePreviewApi>;
  cancelRestore(token: string): Promise<unknown>;
  scheduleRestore(request: ScheduleRestoreRequestApi): Promise<ScheduleRestoreResultApi>;
  getLastRestoreResult(): Promise<RestoreResultApi | null>;
  acknowledgeRestoreResult(operationId: string): Promise<unknown>;
  info(message: string): void;
  succeeded(message: string): void;
  failed(message: string): void;
  warned(message: string): void;
}

/** Opens the file dialog, checks the chosen archive and opens the confirmation on success. */
export async function chooseAndCheck(state: RestoreState, calls: RestoreCalls): Promise<void> {
  if (!calls.desktop) {
    calls.info(`选择并恢复 .rmz 备份${DESKTOP_ONLY}`);
    return;
  }
  if (state.preparing || state.scheduling) return;
  try {
    const path = await calls.pickBackupFile();
    if (!path) return;
    state.preparing = true;
    const preview = await calls.prepareRestore(path);
    state.chosenPath = path;
    state.preview = preview;
    state.confirmed = false;
    state.scheduled = false;
    state.dialogOpen = true;
  } catch (failure) {
    calls.failed(toErrorMessage(failure, '备份文件未通过恢复预检'));
  } finally {
    state.preparing = false;
  }
}

/** Drops an unscheduled plan in the core; a failure is shown and passed on. */
export async function discardRestorePlan(state: RestoreState, calls: RestoreCalls): Promise<void> {
  if (!state.preview?.restoreToken || state.scheduled) return;
  try {
    await calls.cancelRestore(state.preview.restoreToken);
  } catch (failure) {
    calls.failed(toErrorMessage(failure, '无法清理本次恢复预检，请稍后重试'));
    throw failure;
  }
  state.preview = null;
  state.chosenPath = '';
  state.confirmed = false;
}

/** "取消" and a close request: the dialog closes only once the plan is gone. */
export async function closeDialog(state: RestoreState, calls: RestoreCalls): Promise<void> {
  if (state.scheduling) return;
  try {
    await discardRestorePlan(state, calls);
    state.dialogOpen = false;
  } catch {
    // The dialog stays open with its plan.
  }
}

export function canConfirm(state: RestoreState, desktop: boolean): boolean {
  return desktop && state.preview !== null && state.confirmed && !state.scheduling;
}

/** Schedules the plan; on success the page waits for the restart. */
export async function confirmRestore(state: RestoreState, calls: RestoreCalls, onScheduled: () => void): Promise<void> {
  if (!calls.desktop) {
    calls.info(`恢复 .rmz 备份${DESKTOP_ONLY}`);
    return;
  }
  if (!state.preview || !state.confirmed || state.scheduling) return;
  state.scheduling = true;
  try {
    const result = await calls.scheduleRestore({
      restoreToken: state.preview.restoreToken,
      expectedArchiveSha256Hex: state.preview.archiveInspection.archiveSha256Hex,
      confirmedCurrentDataReplacement: true,
    });
    state.scheduled = true;
    state.dialogOpen = false;
    onScheduled();
    calls.succeeded(
      result.preRestoreBackupFilename
        ? `恢复前备份已创建：${result.preRestoreBackupFilename}`
        : '救援恢复已安排；当前损坏数据会在切换前原样隔离保留',
    );
    if (!result.requiresRestart) await loadLastRestoreResult(state, calls);
  } catch (failure) {
    calls.failed(toErrorMessage(failure, '无法安排恢复，当前数据没有被替换'));
  } finally {
    state.scheduling = false;
  }
}

/** Reads the outcome of a restore the last start applied; true when there is one. */
export async function loadLastRestoreResult(state: RestoreState, calls: RestoreCalls): Promise<boolean> {
  try {
    const result = await calls.getLastRestoreResult();
    if (!result) return false;
    state.lastResult = result;
    return true;
  } catch (failure) {
    calls.failed(toErrorMessage(failure, '无法读取上一次恢复结果'));
    return false;
  }
}

/** Acknowledges the shown outcome; true once it is gone. */
export async function acknowledgeResult(state: RestoreState, calls: RestoreCalls): Promise<boolean> {
  if (!state.lastResult) return true;
  try {
    await calls.acknowledgeRestoreResult(state.lastResult.operationId);
    state.lastResult = null;
    return true;
  } catch (failure) {
    calls.failed(toErrorMessage(failure, '无法确认恢复结果'));
    return false;
  }
}

/** The restore's part of leaving the page: whether the page may be left. */
export async function restoreLeaveStep(state: RestoreState, calls: RestoreCalls): Promise<boolean> {
  if (state.scheduling) {
    calls.warned(SCHEDULING_LEAVE_WARNING);
    return false;
  }
  if (!state.preview || state.scheduled) return true;
  try {
    await calls.cancelRestore(state.preview.restoreToken);
    state.preview = null;
    state.chosenPath = '';
    state.confirmed = false;
    return true;
  } catch (failure) {
    calls.failed(toErrorMessage(failure, '恢复预检临时文件尚未清理，暂时不能离开页面'));
    return false;
  }
}

// ---- what the dialog and the result panel show ----------------------------------------------

export interface ComparisonRow {
  label: string;
  current: string;
  incoming: string;
}

const COUNTS: readonly { label: string; key: keyof Omit<RestoreDataSummaryApi, 'databaseUuid'> }[] = [
  { label: '题目', key: 'questionCount' },
  { label: '历史试卷', key: 'paperCount' },
  { label: 'Word 模板', key: 'templateCount' },
  { label: '受管资源', key: 'resourceCount' },
];

export function comparisonRows(preview: RestorePreviewApi): ComparisonRow[] {
  return COUNTS.map(({ label, key }) => ({
    label,
    current: preview.currentSummary ? String(preview.currentSummary[key]) : '无法读取',
    incoming: String(preview.incomingSummary[key]),
  }));
}

export function resultFigures(summary: RestoreDataSummaryApi): { caption: string; value: number }[] {
  return COUNTS.map(({ label, key }) => ({ caption: label, value: summary[key] }));
}

export function confirmationNote(healthy: boolean): string {
  return healthy
    ? '软件会先自动创建当前数据的完整备份，再重启切换；切换失败会自动回滚。'
    : '当前损坏数据会先原样隔离保留，再重启切换；切换失败会自动回滚。';
}

export function confirmationCheckbox(healthy: boolean): string {
  return healthy
    ? '我已理解：当前题库会先被安全备份，然后由所选备份内容替换。'
    : '我已理解：当前损坏数据会原样隔离保留，然后由所选备份内容替换。';
}

export const RESCUE_NOTICE =
  '这是救援恢复：当前数据库无法读取，不能生成标准 .rmz；软件会把现有数据目录原样隔离保留后再切换。';

export interface ResultView {
  succeeded: boolean;
  title: string;
  subtitle: string;
  mark: string;
  heading: string;
  line: string;
  backupName: string;
  dataState: string;
}

export function resultView(result: RestoreResultApi): ResultView {
  const succeeded = result.outcome === 'success';
  return {
    succeeded,
    title: succeeded ? '数据恢复完成' : '恢复已自动回滚',
    subtitle: succeeded ? '恢复后的数据库、模板和资源已通过复检。' : '恢复切换未成功，但原有数据已恢复到原位置。',
    mark: succeeded ? '✓' : '!',
    heading: succeeded ? '恢复成功' : '恢复失败，原数据已自动找回',
    line: succeeded
      ? result.preRestoreBackupFilename
        ? '恢复前已创建当前数据备份，如需撤销可再次从该备份恢复。'
        : '救援恢复已完成，切换前的损坏数据目录仍原样保留。'
      : (result.errorMessage ?? ''),
    backupName: result.preRestoreBackupFilename ?? '未提供',
    dataState: succeeded ? '全部复检通过' : '已回滚到原数据',
  };
}

export const WAITING_STEPS: readonly { text: string; done: boolean }[] = [
  { text: '备份归档、清单和逐文件哈希已校验', done: true },
  { text: '恢复候选数据库和受管资源已复检', done: true },
  { text: '当前数据已完成安全保护（完整备份或原样隔离）', done: true },
  { text: '等待软件自动重启并切换', done: false },
];
