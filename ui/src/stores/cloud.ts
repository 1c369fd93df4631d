import { ref } from 'vue';
import { defineStore } from 'pinia';
import {
  BackendApi,
  type CloudAccountStatusApi,
  type CloudLoginRequestApi,
  type CloudRegisterRequestApi,
  type CloudSyncConflictApi,
  type CloudSyncConflictViewApi,
  type CloudSyncResultApi,
} from '@/shared/api';
import {
  resolveConflictFlow,
  syncNowFlow,
  type CloudSyncResolution,
  type ResolveCalls,
  type SyncNowCalls,
} from '@/views/settings/cloudSyncRules';
import { useAppStore } from './app';
import { useQuestionBankStore } from './questionBank';

/** What the page asks of the user and shows during a synchronisation or a resolution. */
export type SyncDialogs = Pick<SyncNowCalls, 'confirmFirstSync' | 'notify'>;
type ResolvedRow = Parameters<typeof resolveConflictFlow>[0];
export type ResolveDialogs = Pick<ResolveCalls, 'confirm' | 'failed' | 'done'>;

/** The cloud account as the core last reported it, and its open sync conflicts. */
export const useCloudStore = defineStore('cloud', () => {
  const status = ref<CloudAccountStatusApi | null>(null);
  const conflicts = ref<CloudSyncConflictApi[]>([]);
  // Both versions of each conflict, the local one read at the time of listing.
  const conflictViews = ref<CloudSyncConflictViewApi[]>([]);
  const busy = ref(false);
  const syncing = ref(false);

  async function settle(call: () => Promise<CloudAccountStatusApi>): Promise<CloudAccountStatusApi> {
    busy.value = true;
    try {
      status.value = await call();
      return status.value;
    } finally {
      busy.value = false;
    }
  }

  const load = () => settle(() => BackendApi.getCloudAccountStatus());

  // Only a logged-in account has conflicts to list; the core refuses the list otherwise.
  async function loadConflicts(): Promise<CloudSyncConflictApi[]> {
    const loggedIn = status.value?.loggedIn;
    const [listed, views] = loggedIn
      ? await Promise.all([BackendApi.listCloudSyncConflicts(), BackendApi.describeCloudSyncConflicts()])
      : [[], []];
    conflicts.value = listed;
    conflictViews.value = views;
    return conflicts.value;
  }

  // A run or a resolution may change any part of the bank: everything shown of it is read again.
  // Each read stands alone, so one failing leaves the others.
  async function reloadAfterSync(): Promise<void> {
    await Promise.allSettled([
      load().then(loadConflicts),
      useAppStore().refreshSnapshot(),
      useQuestionBankStore().load(),
    ]);
  }

  async function exclusive<R>(work: () => Promise<R>): Promise<R> {
    syncing.value = true;
    try {
      return await work();
    } finally {
      syncing.value = false;
    }
  }

  const syncNow = (dialogs: SyncDialogs): Promise<CloudSyncResultApi | null> =>
    exclusive(() =>
      syncNowFlow(status.value, {
        ...dialogs,
        preflight: () => BackendApi.getCloudSyncPreflight(),
        builtinTypeCount: useAppStore().lists.questionTypes.filter((type) => type.isBuiltin).length,
        syncNow: () => BackendApi.cloudSyncNow(),
        reload: reloadAfterSync,
      }),
    );

  const resolve = (row: ResolvedRow, resolution: CloudSyncResolution, dialogs: ResolveDialogs): Promise<boolean> =>
    exclusive(() =>
      resolveConflictFlow(row, resolution, {
        ...dialogs,
        resolve: async (request) => (conflicts.value = await BackendApi.resolveCloudSyncConflict(request)),
        reload: reloadAfterSync,
      }),
    );

  return {
    status,
    conflicts,
    conflictViews,
    busy,
    syncing,
    load,
    loadConflicts,
    syncNow,
    resolve,
    saveAddress: (apiBaseUrl: string) => settle(() => BackendApi.setCloudApiUrl(apiBaseUrl)),
    register: (request: CloudRegisterRequestApi) => settle(() => BackendApi.cloudRegister(request)),
    login: (request: CloudLoginRequestApi) => settle(() => BackendApi.cloudLogin(request)),
    // A refused logout is still a local one: the status is read again to show it.
    logout: async () => {
      try {
        return await settle(() => BackendApi.cloudLogout());
      } catch (failure) {
        await settle(() => BackendApi.getCloudAccountStatus()).catch(() => undefined);
        throw failure;
      }
    },
  };
});
