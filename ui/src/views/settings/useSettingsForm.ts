import { computed, reactive, ref } from 'vue';
import { BackendApi, hasHostBridge, toErrorMessage } from '@/shared/api';
import type { WordTemplateApi } from '@/shared/api';
import { notifyFailure, toast } from '@/shared/feedback';
import {
  checkSettingsForm,
  copySettings,
  initialSettingsForm,
  settingsSnapshot,
  settingsToSave,
  type SettingsSection,
} from './settingsRules';

export function useSettingsForm(onCheckFailed: (section: SettingsSection) => void) {
  const desktop = hasHostBridge();
  const form = reactive(initialSettingsForm());
  const savedSnapshot = ref('');
  const loading = ref(false);
  const saving = ref(false);
  const templates = ref<WordTemplateApi[]>([]);
  const templateError = ref('');

  const dirty = computed(() => settingsSnapshot(form) !== savedSnapshot.value);

  async function loadTemplates(): Promise<{ list: WordTemplateApi[]; error: string }> {
    try {
      return { list: await BackendApi.listTemplates(), error: '' };
    } catch (failure) {
      return { list: [], error: toErrorMessage(failure, '模板列表加载失败') };
    }
  }

  async function load(): Promise<void> {
    loading.value = true;
    templateError.value = '';
    try {
      const [settings, templateList] = await Promise.all([BackendApi.getSettings(), loadTemplates()]);
      copySettings(form, settings);
      templates.value = templateList.list;
      templateError.value = templateList.error;
      savedSnapshot.value = settingsSnapshot(form);
      if (templateList.error) toast.warning(templateList.error);
    } catch (failure) {
      notifyFailure(toast, failure, '设置加载失败');
    } finally {
      loading.value = false;
    }
  }

  async function save(): Promise<void> {
    const failure = checkSettingsForm(form);
    if (failure) {
      toast.warning(failure.message);
      onCheckFailed(failure.section);
      return;
    }
    saving.value = true;
    try {
      copySettings(form, await BackendApi.saveSettings(settingsToSave(form)));
      savedSnapshot.value = settingsSnapshot(form);
      toast.success(desktop ? '设置已保存' : '演示设置已保存到浏览器缓存，不会修改电脑中的桌面版设置');
    } catch (error) {
      notifyFailure(toast, error, '设置保存失败');
    } finally {
      saving.value = false;
    }
  }

  function revert(): void {
    if (savedSnapshot.value) copySettings(form, JSON.parse(savedSnapshot.value));
    toast.info('已恢复为上次保存的设置');
  }

  async function pickExportDirectory(): Promise<void> {
    try {
      const path = await BackendApi.pickExportDirectory();
      if (path) form.defaultExportDirectory = path;
    } catch (failure) {
      notifyFailure(toast, failure, '无法打开导出文件夹选择窗口');
    }
  }

  return { desktop, form, dirty, loading, saving, templates, templateError, load, save, revert, pickExportDirectory };
}

export type SettingsFormState = ReturnType<typeof useSettingsForm>;
