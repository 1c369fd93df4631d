// The backup catalogue as the data management page lists it.
import { ref } from 'vue';
import { defineStore } from 'pinia';
import { BackendApi, toErrorMessage } from '@/shared/api';
import type { BackupRecordApi } from '@/shared/api';

export const useBackupsStore = defineStore('backups', () => {
  const records = ref<BackupRecordApi[]>([]);
  const loading = ref(false);
  const loadError = ref<string | null>(null);

  async function load(): Promise<boolean> {
    loading.value = true;
    try {
      records.value = await BackendApi.listBackups();
      loadError.value = null;
      return true;
    } catch (failure) {
      loadError.value = toErrorMessage(failure, '备份列表读取失败');
      return false;
    } finally {
      loading.value = false;
    }
  }

  return { records, loading, loadError, load };
});
