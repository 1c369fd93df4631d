import { ref } from 'vue';
import { defineStore } from 'pinia';
import {
  BackendApi,
  type CloudAccountStatusApi,
  type CloudLoginRequestApi,
  type CloudRegisterRequestApi,
} from '@/shared/api';

/** The cloud account as the core last reported it; every account command answers with it. */
export const useCloudStore = defineStore('cloud', () => {
  const status = ref<CloudAccountStatusApi | null>(null);
  const busy = ref(false);

  async function settle(call: () => Promise<CloudAccountStatusApi>): Promise<CloudAccountStatusApi> {
    busy.value = true;
    try {
      status.value = await call();
      return status.value;
    } finally {
      busy.value = false;
    }
  }

  return {
    status,
    busy,
    load: () => settle(() => BackendApi.getCloudAccountStatus()),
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
