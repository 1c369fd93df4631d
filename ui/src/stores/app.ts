import { ref, watch } from 'vue';
import { defineStore } from 'pinia';
import { BackendApi, toErrorMessage } from '@/shared/api';
import type { AppInitializeResultApi } from '@/shared/api';
import { followDatabaseUpgrade } from './databaseUpgrade';

/** The version this page was built for; the core's own answer replaces it at start-up. */
export const BUILD_APP_VERSION = __APP_VERSION__;

/** The lists of the start-up snapshot; each area's store reads its own part. */
export type SnapshotLists = Pick<AppInitializeResultApi, 'subjects' | 'tags' | 'questionTypes'>;

export const useAppStore = defineStore('app', () => {
  const loading = ref(true);
  const initialized = ref(false);
  const databaseHealthy = ref(true);
  const dataRoot = ref('');
  const appVersion = ref(BUILD_APP_VERSION);
  const pendingDraftCount = ref(0);
  const lists = ref<SnapshotLists>({ subjects: [], tags: [], questionTypes: [] });
  const error = ref<string | null>(null);
  /** How far the core's upgrade of an older bank has come while the start waits on it; else null. */
  const upgradePercent = ref<number | null>(null);
  // Only the start's snapshot can wait on an upgrade.
  let upgradeFollowed = false;

  // Answers may arrive out of order: only the newest snapshot request may apply its answer.
  let latestRequest = 0;
  const takeRequestNumber = () => ++latestRequest;
  const isNewest = (request: number) => request === latestRequest;
  const settle = (request: number) => {
    if (isNewest(request)) loading.value = false;
  };

  function applyInitializeResult(result: AppInitializeResultApi): void {
    initialized.value = result.initialized;
    databaseHealthy.value = result.databaseHealthy;
    dataRoot.value = result.dataRoot;
    appVersion.value = result.appVersion;
    pendingDraftCount.value = result.pendingDraftCount;
    lists.value = { subjects: result.subjects, tags: result.tags, questionTypes: result.questionTypes };
    error.value = result.databaseError ?? null;
  }

  async function initialize(): Promise<void> {
    const request = takeRequestNumber();
    const stopFollowing = upgradeFollowed ? () => {} : followDatabaseUpgrade((p) => (upgradePercent.value = p));
    upgradeFollowed = true;
    loading.value = true;
    error.value = null;
    try {
      const result = await BackendApi.initialize();
      if (isNewest(request)) applyInitializeResult(result);
    } catch (failure) {
      if (isNewest(request)) {
        databaseHealthy.value = false;
        error.value = toErrorMessage(failure, '本地数据库加载失败');
      }
    } finally {
      stopFollowing();
      settle(request);
    }
  }

  /** True when this snapshot was applied; false when it failed or a newer request overtook it. */
  async function refreshSnapshot(): Promise<boolean> {
    const request = takeRequestNumber();
    try {
      const result = await BackendApi.initialize();
      if (!isNewest(request)) return false;
      applyInitializeResult(result);
      return true;
    } catch {
      return false;
    } finally {
      settle(request);
    }
  }

  async function reloadSnapshot(): Promise<void> {
    const request = takeRequestNumber();
    try {
      const result = await BackendApi.initialize();
      if (isNewest(request)) applyInitializeResult(result);
    } finally {
      settle(request);
    }
  }

  async function retryDatabase(): Promise<void> {
    loading.value = true;
    error.value = null;
    try {
      await BackendApi.retryDatabaseInitialize();
    } catch (failure) {
      databaseHealthy.value = false;
      error.value = toErrorMessage(failure, '本地数据库重新加载失败');
      loading.value = false;
      return;
    }
    await initialize();
  }

  /** Settles once no snapshot request waits for its answer (at once when none does). */
  function settled(): Promise<void> {
    if (!loading.value) return Promise.resolve();
    return new Promise((done) => {
      const stop = watch(loading, (waiting) => {
        if (waiting) return;
        stop();
        done();
      });
    });
  }

  /** Follows a draft saved for the first time (+1) or deleted (-1) without a new snapshot. */
  function adjustPendingDraftCount(delta: number): void {
    pendingDraftCount.value = Math.max(0, pendingDraftCount.value + delta);
  }

  async function createInitialSubject(name: string): Promise<void> {
    await BackendApi.createInitialSubject(name);
    await reloadSnapshot();
  }

  /**
   * Runs an area's data-changing command, then takes a new snapshot. A failed command rejects
   * before any reload; a failed reload rejects although the change is stored.
   */
  async function changeThenReload<R>(command: () => Promise<R>): Promise<R> {
    const result = await command();
    await reloadSnapshot();
    return result;
  }

  return {
    loading,
    initialized,
    databaseHealthy,
    dataRoot,
    appVersion,
    pendingDraftCount,
    lists,
    error,
    upgradePercent,
    initialize,
    settled,
    refreshSnapshot,
    retryDatabase,
    createInitialSubject,
    adjustPendingDraftCount,
    changeThenReload,
  };
});

export type AppStore = ReturnType<typeof useAppStore>;

/** An area's data-changing commands go through these, so that the snapshot follows each change. */
export function snapshotChanges(app: AppStore) {
  return {
    /** Resolves with the command's answer once the new snapshot is in. */
    answered: <R>(command: () => Promise<R>) => app.changeThenReload(command),
    /** For commands whose answer nobody reads. */
    done: async (command: () => Promise<unknown>): Promise<void> => {
      await app.changeThenReload(command);
    },
  };
}
