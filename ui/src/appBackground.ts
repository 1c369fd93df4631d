import { BackendApi, hasHostBridge, isCommandNotFound, toErrorMessage } from '@/shared/api';
import type { AutomaticBackupResultApi, CloudAccountStatusApi } from '@/shared/api';

// Notices and the updater come after the first snapshot: they load then, not with the first screen.
const feedback = () => import('@/shared/feedback');
const appUpdate = () => import('@/update/appUpdate');

export const UPDATE_CHECK_DELAY_MS = 8_000;
// The automatic backup (the core's copy and archive, then its notice) waits for the first screen to
// be drawn, so that the two do not share the first frames; a start on a screen that never says so
// waits this long at most.
export const FIRST_SCREEN_WAIT_MS = 2_000;
export const CLOUD_SYNC_INTERVAL_MS = 600_000;
const BACKUP_FAILED_FALLBACK = '自动备份未完成；软件可以继续使用，请稍后到“数据备份与恢复”检查';

type SyncGate = Pick<CloudAccountStatusApi, 'canSync' | 'databaseBound'>;

/** Automatic synchronisation only runs for a database already bound to the logged-in account. */
export function needsCloudSync(status: SyncGate): boolean {
  return status.canSync && status.databaseBound;
}

/** A manual first synchronisation of an unbound database asks to bind it first. */
export function needsCloudBinding(status: SyncGate): boolean {
  return status.canSync && !status.databaseBound;
}

export interface BackupNotices {
  success: string | null;
  warning: string | null;
}

export function automaticBackupNotices(result: AutomaticBackupResultApi): BackupNotices {
  let success: string | null = null;
  if (result.outcome === 'created') {
    success = '自动备份已完成';
    if (result.prunedCount > 0) success += `，并清理 ${result.prunedCount} 份过期自动备份`;
  }
  const warnings = result.warnings ?? [];
  return { success, warning: warnings.length > 0 ? warnings.join('；') : null };
}

/** The shell's answer for a program command it does not have (yet). */
export { isCommandNotFound };

async function runAutomaticBackup(): Promise<void> {
  try {
    const notices = automaticBackupNotices(await BackendApi.runAutomaticBackup());
    if (!notices.success && !notices.warning) return;
    const { toast } = await feedback();
    if (notices.success) toast.success(notices.success);
    if (notices.warning) toast.warning(notices.warning);
  } catch (failure) {
    // A failed automatic backup is a warning: the program stays usable.
    if (!isCommandNotFound(failure)) (await feedback()).toast.warning(toErrorMessage(failure, BACKUP_FAILED_FALLBACK));
  }
}

export async function runAutomaticSync(isDatabaseHealthy: () => boolean): Promise<void> {
  if (!hasHostBridge() || !isDatabaseHealthy()) return;
  try {
    const status = await BackendApi.getCloudAccountStatus();
    if (needsCloudSync(status)) await BackendApi.cloudSyncNow();
  } catch {
    // Synchronisation is best effort; the next tick tries again.
  }
}

export interface BackgroundHost {
  initialize(): Promise<void>;
  readonly databaseHealthy: boolean;
}

/**
 * The start-up sequence of the page; `ended` runs once its steps are through (timers aside), and
 * `firstScreenDrawn` resolves once the screen the start shows is drawn. Returns the function that
 * stops its timers.
 */
export function startBackgroundWork(
  app: BackgroundHost,
  ended: () => void = () => {},
  firstScreenDrawn: () => Promise<unknown> = () => Promise.resolve(),
): () => void {
  let stopped = false;
  let updateTimer: ReturnType<typeof setTimeout> | undefined;
  let syncTimer: ReturnType<typeof setInterval> | undefined;
  const isDatabaseHealthy = () => app.databaseHealthy;
  const untilFirstScreen = () => {
    let bound: ReturnType<typeof setTimeout> | undefined;
    const waited = new Promise((late) => (bound = setTimeout(late, FIRST_SCREEN_WAIT_MS)));
    return Promise.race([firstScreenDrawn(), waited]).finally(() => clearTimeout(bound));
  };

  const run = async () => {
    await app.initialize();
    if (stopped || !hasHostBridge()) return;
    updateTimer = setTimeout(() => {
      appUpdate()
        .then(({ checkForAppUpdate }) => checkForAppUpdate({ automatic: true }))
        .catch(() => {});
    }, UPDATE_CHECK_DELAY_MS);
    if (!app.databaseHealthy) return;
    await untilFirstScreen();
    if (stopped) return;
    await runAutomaticBackup();
    await runAutomaticSync(isDatabaseHealthy);
    if (stopped) return;
    syncTimer = setInterval(() => void runAutomaticSync(isDatabaseHealthy), CLOUD_SYNC_INTERVAL_MS);
  };
  void run().finally(ended);

  return () => {
    stopped = true;
    clearTimeout(updateTimer);
    clearInterval(syncTimer);
  };
}
