// The data directory section's steps as plain functions over injected calls: open a folder of
// the data root, choose and check a target, discard or start the plan, read and acknowledge
// the outcome after the restart, and the move's step when the page is left.
import { isApiError, toErrorMessage } from '@/shared/api';
import type {
  DataMovePreviewApi,
  DataMoveResultApi,
  ScheduleDataMoveRequestApi,
  ScheduleDataMoveResultApi,
} from '@/shared/api';
import { formatByteSize } from '@/shared/formats';
import { DESKTOP_ONLY, SCHEDULING_LEAVE_WARNING } from '../restore/restoreFlows';

/** The five folders of the data root, in the storage card's order. */
export const DATA_FOLDERS: readonly { name: string; label: string; description: string }[] = [
  { name: 'database', label: '受管', description: 'SQLite 数据库' },
  { name: 'resources', label: '受管', description: '题目资源' },
  { name: 'templates', label: '受管', description: 'Word 模板' },
  { name: 'backup', label: '受管', description: '备份文件' },
  { name: 'export', label: '受管', description: '默认导出' },
];

export function folderAccessibleName(description: string): string {
  return `打开${description}目录`;
}

/** What the storage card shows: the desktop reads the store, a browser says what it cannot do. */
export interface StorageCardView {
  rootText: string;
  tag: string;
  tagType: 'success' | 'danger' | 'info';
  buttonText: string;
  buttonDisabled: boolean;
  notice: string;
  folderLabel: (label: string) => string;
}

export function storageCardView(desktop: boolean, dataRoot: string, healthy: boolean): StorageCardView {
  if (!desktop) {
    return {
      rootText: '浏览器演示无法读取电脑中的真实数据目录',
      tag: '浏览器演示',
      tagType: 'info',
      buttonText: '桌面版才能迁移',
      buttonDisabled: true,
      notice: '浏览器不会执行迁移预检，也不会读取电脑中的文件数量和大小。',
      folderLabel: () => '不可读取',
    };
  }
  return {
    rootText: dataRoot || '正在读取…',
    tag: healthy ? '运行正常' : '数据库不可用',
    tagType: healthy ? 'success' : 'danger',
    buttonText: '迁移数据位置',
    buttonDisabled: !healthy || !dataRoot,
    notice: '迁移预检会实时统计需要复制的真实文件数量和总大小。',
    folderLabel: (label) => label,
  };
}

/** What the page keeps of one move. */
export interface DataMoveState {
  preview: DataMovePreviewApi | null;
  confirmed: boolean;
  dialogOpen: boolean;
  choosing: boolean;
  scheduling: boolean;
  scheduled: boolean;
  lastResult: DataMoveResultApi | null;
}

export function initialDataMoveState(): DataMoveState {
  return {
    preview: null,
    confirmed: false,
    dialogOpen: false,
    choosing: false,
    scheduling: false,
    scheduled: false,
    lastResult: null,
  };
}

export interface DataMoveCalls {
  desktop: boolean;
  openDataDirectory(component: string): Promise<unknown>;
  pickDataDirectory(): Promise<string | null>;
  prepareDataMove(targetDataRoot: string): Promise<DataMovePreviewApi>;
  cancelDataMove(moveToken: string): Promise<unknown>;
  scheduleDataMove(request: ScheduleDataMoveRequestApi): Promise<ScheduleDataMoveResultApi>;
  getLastDataMoveResult(): Promise<DataMoveResultApi | null>;
  acknowledgeDataMoveResult(operationId: string): Promise<unknown>;
  /** The app store reads the application state again: the shell and the card then show the root in use. */
  reinitialize(): Promise<unknown>;
  info(message: string): void;
  succeeded(message: string): void;
  failed(message: string): void;
  warned(message: string): void;
}

export async function openDataFolder(name: string, calls: DataMoveCalls): Promise<void> {
  if (!calls.desktop) {
    calls.info(`打开数据目录${DESKTOP_ONLY}`);
    return;
  }
  try {
    await calls.openDataDirectory(name);
  } catch (failure) {
    calls.failed(toErrorMessage(failure, '无法打开数据目录'));
  }
}

/** "迁移数据位置": the folder dialog, the core's checks, and the dialog on success. */
export async function chooseMoveTarget(state: DataMoveState, calls: DataMoveCalls): Promise<void> {
  if (!calls.desktop) {
    calls.info(`选择并迁移数据目录${DESKTOP_ONLY}`);
    return;
  }
  if (state.choosing || state.scheduling) return;
  state.choosing = true;
  try {
    const folder = await calls.pickDataDirectory();
    if (!folder) return;
    state.preview = await calls.prepareDataMove(folder);
    state.confirmed = false;
    state.scheduled = false;
    state.dialogOpen = true;
  } catch (failure) {
    calls.failed(toErrorMessage(failure, '目标数据目录未通过安全预检'));
  } finally {
    state.choosing = false;
  }
}

/** Drops an unscheduled plan in the core; a failure is passed on untouched. */
export async function discardDataMovePlan(state: DataMoveState, calls: DataMoveCalls): Promise<void> {
  if (!state.preview?.moveToken || state.scheduled) return;
  await calls.cancelDataMove(state.preview.moveToken);
  state.preview = null;
  state.confirmed = false;
}

async function discardAndClose(state: DataMoveState, calls: DataMoveCalls, fallback: string): Promise<void> {
  if (state.scheduling) return;
  try {
    await discardDataMovePlan(state, calls);
    state.dialogOpen = false;
  } catch (failure) {
    calls.failed(toErrorMessage(failure, fallback));
  }
}

/** The dialog's "取消". */
export function cancelMoveDialog(state: DataMoveState, calls: DataMoveCalls): Promise<void> {
  return discardAndClose(state, calls, '无法清理数据迁移计划，请稍后重试');
}

/** The dialog's close mark or the Escape key. */
export function closeMoveDialog(state: DataMoveState, calls: DataMoveCalls): Promise<void> {
  return discardAndClose(state, calls, '无法清理数据迁移计划');
}

export function canStartMove(state: DataMoveState, desktop: boolean): boolean {
  return desktop && state.preview !== null && state.confirmed && !state.scheduling;
}

/** Rejections after which the plan cannot be scheduled any more: it is dropped without a cancel. */
export const PLAN_DROPPING_CODES: readonly string[] = [
  'DATA_MOVE_PLAN_EXPIRED',
  'DATA_MOVE_PLAN_INVALID',
  'DATA_MOVE_PLAN_NOT_FOUND',
  'DATA_MOVE_CONFIRMATION_MISMATCH',
];

/**
 * "开始复制并校验": the copy and its checks run inside the call, so the stage turns "moving" at
 * once and the waiting panel stays until the core restarts the application.
 */
export async function startDataMove(
  state: DataMoveState,
  calls: DataMoveCalls,
  setStage: (stage: 'moving' | 'idle') => void,
  readOutcome: () => Promise<void>,
): Promise<void> {
  if (!calls.desktop) {
    calls.info(`迁移数据目录${DESKTOP_ONLY}`);
    return;
  }
  if (!state.preview || !state.confirmed || state.scheduling) return;
  const preview = state.preview;
  state.scheduling = true;
  setStage('moving');
  try {
    const result = await calls.scheduleDataMove({
      moveToken: preview.moveToken,
      expectedSourceDataRoot: preview.sourceDataRoot,
      expectedTargetDataRoot: preview.targetDataRoot,
      confirmedKeepOldData: true,
    });
    state.scheduled = true;
    state.preview = null;
    state.dialogOpen = false;
    calls.succeeded(`已复制并校验 ${result.copiedFileCount} 个文件，软件即将重启`);
    if (!result.requiresRestart) await readOutcome();
  } catch (failure) {
    setStage('idle');
    if (isApiError(failure) && PLAN_DROPPING_CODES.includes(failure.code)) {
      state.preview = null;
      state.confirmed = false;
      state.dialogOpen = false;
    }
    calls.failed(toErrorMessage(failure, '数据目录迁移失败，软件仍使用原目录'));
  } finally {
    state.scheduling = false;
  }
}

/**
 * Reads the outcome of a move the last start settled. With one, `show` turns the page to it,
 * and then the app store reads the application state again.
 */
export async function loadLastDataMoveResult(
  state: DataMoveState,
  calls: DataMoveCalls,
  show: () => Promise<void>,
): Promise<void> {
  let result: DataMoveResultApi | null;
  try {
    result = await calls.getLastDataMoveResult();
  } catch (failure) {
    calls.failed(toErrorMessage(failure, '无法读取上一次数据迁移结果'));
    return;
  }
  if (!result) return;
  state.lastResult = result;
  await show();
  await calls.reinitialize();
}

/** "我知道了": true once the result is gone. */
export async function acknowledgeDataMoveResult(state: DataMoveState, calls: DataMoveCalls): Promise<boolean> {
  if (!state.lastResult) return true;
  try {
    await calls.acknowledgeDataMoveResult(state.lastResult.operationId);
    state.lastResult = null;
    return true;
  } catch (failure) {
    calls.failed(toErrorMessage(failure, '无法确认数据迁移结果'));
    return false;
  }
}

/**
 * The page's leave guard: nothing leaves while a move or a restore is being scheduled; an
 * unscheduled move plan is discarded first, and only then does the restore take its step.
 */
export async function leaveDataPage(
  state: DataMoveState,
  calls: DataMoveCalls,
  restore: { scheduling: boolean; leave: () => Promise<boolean> },
): Promise<boolean> {
  if (state.scheduling || restore.scheduling) {
    calls.warned(SCHEDULING_LEAVE_WARNING);
    return false;
  }
  try {
    await discardDataMovePlan(state, calls);
  } catch (failure) {
    calls.failed(toErrorMessage(failure, '数据迁移计划尚未清理，暂时不能离开页面'));
    return false;
  }
  return restore.leave();
}

// ---- what the dialog, the waiting panel and the result panel show ---------------------------

export function planDetails(preview: DataMovePreviewApi): { term: string; value: string }[] {
  return [
    { term: '当前目录', value: preview.sourceDataRoot },
    { term: '目标空目录', value: preview.targetDataRoot },
    {
      term: '预计复制',
      value: `${preview.estimatedFileCount} 个文件 · ${formatByteSize(preview.estimatedByteSize)}`,
    },
    { term: '切换方式', value: '复制并复检成功后，重启切换配置指针' },
  ];
}

export const WAITING_STEPS: readonly { text: string; state: 'done' | 'active' | 'pending' }[] = [
  { text: '当前题库继续在原目录运行', state: 'done' },
  { text: '正在复制到空的目标目录', state: 'active' },
  { text: '复制完成后复检数据库、资源和完整目录摘要', state: 'pending' },
  { text: '全部通过后才会安排重启切换', state: 'pending' },
];

export const WAITING_SUBTITLE = '正在复制并逐文件校验；完成前当前数据位置不会改变。';

export interface MoveResultView {
  title: string;
  subtitle: string;
  mark: string;
  /** Orange only for a roll-back; every other outcome is drawn green. */
  tone: 'success' | 'warning';
  heading: string;
  line: string;
}

export function moveResultView(result: DataMoveResultApi): MoveResultView {
  const succeeded = result.outcome === 'success';
  return {
    title: succeeded ? '数据目录迁移完成' : '数据目录迁移已回滚',
    subtitle: succeeded ? '新目录已通过启动复检并成为当前数据位置。' : '目标目录未启用，软件继续使用原数据目录。',
    mark: succeeded ? '✓' : '!',
    tone: result.outcome === 'rolled_back' ? 'warning' : 'success',
    heading: succeeded ? '迁移成功' : '迁移失败，已继续使用原目录',
    line: result.errorMessage || '旧目录仍完整保留，不会自动删除。',
  };
}
