import { h } from 'vue';
import { ElLoading } from 'element-plus';
import { invokeCommand, listenHostEvent } from '@/shared/api';
import { confirmAction, toast } from '@/shared/feedback';
import {
  CHECK_TIMEOUT_MS,
  INITIAL_UPDATE_PROGRESS,
  INSTALL_TIMEOUT_MS,
  PROMPT_STORAGE_KEY,
  formatUpdateNotes,
  nextUpdateProgress,
  shouldPromptForUpdate,
  updateProgressText,
  type AppUpdateProgress,
} from './updateRules';
import { withTimeLimit } from '@/shared/timeLimit';

export interface AppUpdateInfo {
  currentVersion: string;
  version: string;
  date: string | null;
  notes: string;
}

export interface AppUpdateCheckResult {
  outcome: 'current' | 'deferred' | 'installing';
  update: AppUpdateInfo | null;
}

/** What the shell's updater answers for a newer version. */
interface UpdaterOffer {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

let pendingUpdate: UpdaterOffer | null = null;
let runningCheck: Promise<AppUpdateInfo | null> | null = null;
let runningFlow: Promise<AppUpdateCheckResult> | null = null;
let installing = false;

function toUpdateInfo(offer: UpdaterOffer): AppUpdateInfo {
  return {
    currentVersion: offer.currentVersion,
    version: offer.version,
    date: offer.date ?? null,
    notes: (offer.body ?? '').trim(),
  };
}

async function checkOnce(): Promise<AppUpdateInfo | null> {
  const offer = await withTimeLimit(
    invokeCommand<UpdaterOffer | null>('plugin:updater|check', {}),
    CHECK_TIMEOUT_MS,
    '检查更新超时，请稍后重试。',
  );
  const previous = pendingUpdate;
  pendingUpdate = offer ?? null;
  // The shell keeps each offer until it is released; one that failed to go stays harmless.
  if (previous && previous.rid !== pendingUpdate?.rid) {
    void invokeCommand('plugin:resources|close', { rid: previous.rid }).catch(() => undefined);
  }
  return offer ? toUpdateInfo(offer) : null;
}

export function fetchAvailableUpdate(): Promise<AppUpdateInfo | null> {
  runningCheck ??= checkOnce().finally(() => {
    runningCheck = null;
  });
  return runningCheck;
}

export async function installPendingUpdate(listener: (progress: AppUpdateProgress) => void): Promise<void> {
  if (installing) throw new Error('软件更新正在进行，请勿重复操作。');
  if (!pendingUpdate) throw new Error('没有可安装的更新，请重新检查。');
  installing = true;
  let progress = { ...INITIAL_UPDATE_PROGRESS };
  let unlisten: () => void = () => {};
  try {
    unlisten = await listenHostEvent('kevrano://updater/progress', (event) => {
      progress = nextUpdateProgress(progress, event);
      listener(progress);
    });
    await withTimeLimit(
      invokeCommand('plugin:updater|download_and_install', { rid: pendingUpdate.rid }),
      INSTALL_TIMEOUT_MS,
      '下载或安装更新超时，请稍后重试。',
    );
    pendingUpdate = null;
  } finally {
    unlisten();
    installing = false;
  }
}

function readPromptRecord(): string | null {
  try {
    return window.localStorage.getItem(PROMPT_STORAGE_KEY);
  } catch {
    return null;
  }
}

function writePromptRecord(version: string, promptedAt: number): void {
  try {
    window.localStorage.setItem(PROMPT_STORAGE_KEY, JSON.stringify({ version, promptedAt }));
  } catch {
    // A storage that refuses only means the next start may ask again.
  }
}

function promptMessage(update: AppUpdateInfo) {
  const notes = formatUpdateNotes(update.notes);
  return h('div', [
    h('p', `当前版本 ${update.currentVersion}，发现新版本 ${update.version}。`),
    h('p', '确认后将下载经过数字签名校验的安装包。安装时软件会自动关闭并重新启动，请先保存正在编辑的内容。'),
    notes ? h('div', { class: 'update-notes' }, notes) : null,
  ]);
}

function askToInstall(update: AppUpdateInfo): Promise<boolean> {
  return confirmAction({
    message: promptMessage(update),
    title: `发现新版本 ${update.version}`,
    type: 'info',
    confirmText: '下载并安装',
    cancelText: '稍后提醒',
    buttonsOnly: true,
  });
}

async function installWithOverlay(): Promise<void> {
  const overlay = ElLoading.service({
    lock: true,
    text: '正在准备下载更新…',
    background: 'rgba(15, 23, 42, 0.35)',
  });
  try {
    await installPendingUpdate((progress) => overlay.setText(updateProgressText(progress)));
  } finally {
    overlay.close();
  }
}

async function runUpdateFlow(automatic: boolean): Promise<AppUpdateCheckResult> {
  const update = await fetchAvailableUpdate();
  if (!update) {
    if (!automatic) toast.success('当前已是最新版本');
    return { outcome: 'current', update: null };
  }
  if (automatic) {
    const now = Date.now();
    if (!shouldPromptForUpdate(readPromptRecord(), update.version, now)) return { outcome: 'deferred', update };
    writePromptRecord(update.version, now);
  }
  if (!(await askToInstall(update))) return { outcome: 'deferred', update };
  await installWithOverlay();
  return { outcome: 'installing', update };
}

/** Checks, asks and installs; a call made while another runs shares the running one. */
export function checkForAppUpdate(options: { automatic?: boolean } = {}): Promise<AppUpdateCheckResult> {
  runningFlow ??= runUpdateFlow(options.automatic ?? false).finally(() => {
    runningFlow = null;
  });
  return runningFlow;
}
