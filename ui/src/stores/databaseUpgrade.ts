import { listenHostEvent } from '@/shared/api';

/** The core's upgrade of an older bank at start: {stage, percent}, stage "done" at its end. */
export const DATABASE_UPGRADE_EVENT = 'kevrano://database/upgrade-progress';

/** The percentage to show for an event's payload; null once the upgrade is done (or unreadable). */
export function upgradePercentOf(payload: unknown): number | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { stage, percent } = payload as { stage?: unknown; percent?: unknown };
  if (stage === 'done' || typeof percent !== 'number' || !Number.isFinite(percent)) return null;
  return Math.min(100, Math.max(0, Math.round(percent)));
}

/**
 * Follows the upgrade until the returned function is called, which also reports null. The shell
 * registers the listener before it takes any later call, so it must be called before the start's
 * app_initialize is sent.
 */
export function followDatabaseUpgrade(report: (percent: number | null) => void): () => void {
  const listening = listenHostEvent(DATABASE_UPGRADE_EVENT, (payload) => report(upgradePercentOf(payload)));
  return () => {
    report(null);
    void listening.then((unlisten) => unlisten()).catch(() => {});
  };
}
