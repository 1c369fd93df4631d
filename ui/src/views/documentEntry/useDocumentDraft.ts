// The sheet's draft in SQLite: saved by hand, by the minute and before leaving, offered back when
// the page opens, and never written over while a stored one cannot be read.
import { computed, ref } from 'vue';
import { emptyRichContent } from '@/components/richText/richContent';
import {
  BackendApi,
  toErrorMessage,
  type DocumentQuestionDraftPayloadApi,
  type DocumentQuestionDraftRecordApi,
} from '@/shared/api';
import { confirmAction, notifyFailure, toast } from '@/shared/feedback';
import { useAppStore } from '@/stores/app';
import { QUESTION_TYPE_NAMES } from './documentTemplateRecognition';
import { documentFromDraftItems, snapshotTemplate } from './entryTemplates';
import type { EntrySheet } from './useEntrySheet';
import type { EntryTemplates } from './useEntryTemplates';

export function useDocumentDraft(sheet: EntrySheet, entry: EntryTemplates) {
  const app = useAppStore();
  const { document, ready, dirty, markChanged } = sheet;
  const saving = ref(false);
  const storedDraft = ref(false);
  const lastAutosave = ref<number | null>(null);
  let lastSavedText: string | null = null;
  // Set while a stored draft exists that cannot be read: nothing may be saved over it.
  const unreadableDraft = ref<string | null>(null);

  const saveStatus = computed(() => {
    if (saving.value) return '正在保存草稿…';
    if (lastAutosave.value !== null) return `草稿已于 ${new Date(lastAutosave.value).toLocaleTimeString('zh-CN')} 保存`;
    return '每 60 秒自动保存到 SQLite';
  });

  function adjustPendingDraftCount(delta: number): void {
    app.adjustPendingDraftCount(delta);
  }

  // ---- saving ----

  function buildPayload(): DocumentQuestionDraftPayloadApi {
    const template = entry.activeTemplate.value;
    return {
      schemaVersion: 3,
      templateId: template.id,
      templateNameSnapshot: template.name,
      templateConfigSnapshot: { ...template.config },
      source: document.value,
    };
  }

  async function save(manual: boolean): Promise<boolean> {
    if (unreadableDraft.value !== null) return false;
    if (!ready.value || !dirty.value || saving.value) return true;
    const payload = buildPayload();
    const text = JSON.stringify(payload);
    if (text === lastSavedText) {
      dirty.value = false;
      if (manual) toast.info('草稿已经是最新状态');
      return true;
    }
    saving.value = true;
    try {
      const record = await BackendApi.saveDocumentQuestionDraft(payload);
      if (!storedDraft.value) adjustPendingDraftCount(1);
      storedDraft.value = true;
      lastAutosave.value = record.autosavedAt;
      lastSavedText = text;
      // A change typed while the save ran is still to be saved.
      if (JSON.stringify(buildPayload()) === text) dirty.value = false;
      if (manual) toast.success('自由录题文档已保存到 SQLite');
      return true;
    } catch (failure) {
      notifyFailure(toast, failure, '自由录题文档保存失败，请检查本地数据库。');
      return false;
    } finally {
      saving.value = false;
    }
  }

  async function discardDraft(): Promise<void> {
    await BackendApi.deleteDocumentQuestionDraft();
    if (storedDraft.value) adjustPendingDraftCount(-1);
    storedDraft.value = false;
    lastAutosave.value = null;
    lastSavedText = null;
  }

  // ---- opening ----

  const typeName = (code: string) => {
    const listed = app.lists.questionTypes.find((type) => type.code === code);
    return listed?.name ?? QUESTION_TYPE_NAMES[code as keyof typeof QUESTION_TYPE_NAMES] ?? code;
  };

  async function restore(record: DocumentQuestionDraftRecordApi): Promise<void> {
    const payload = record.payload;
    if (payload.schemaVersion === 1) {
      const items = payload.items ?? [];
      const convert = await confirmAction({
        title: '转换旧版文档录题草稿',
        message: `发现旧版固定输入框草稿，共 ${items.length} 道题。是否转换成现在的自由文档模板？`,
        type: 'info',
        confirmText: '转换并恢复',
        cancelText: '放弃旧草稿',
        buttonsOnly: true,
      });
      if (!convert) return discardDraft();
      document.value = documentFromDraftItems(items, typeName);
      ready.value = true;
      markChanged();
      return;
    }
    const resume = await confirmAction({
      title: '恢复文档式录题草稿',
      message: '发现一份尚未识别入库的自由录题文档，是否继续编辑？',
      type: 'info',
      confirmText: '恢复草稿',
      cancelText: '放弃旧草稿',
    });
    if (!resume) return discardDraft();
    document.value = structuredClone(payload.source ?? emptyRichContent());
    entry.resumeTemplate(payload.schemaVersion === 3 ? snapshotTemplate(record) : null);
    lastSavedText = JSON.stringify(payload.schemaVersion === 3 ? buildPayload() : payload);
  }

  /** Reads the stored draft; false when it exists but cannot be read, which pauses all saving. */
  async function readStoredDraft(): Promise<boolean> {
    let record: DocumentQuestionDraftRecordApi | null;
    try {
      record = await BackendApi.getDocumentQuestionDraft();
    } catch (failure) {
      unreadableDraft.value = toErrorMessage(failure, '无法读取现有自由录题草稿。');
      toast.warning('现有自由录题草稿无法读取；为避免覆盖，已暂停保存。');
      return false;
    }
    unreadableDraft.value = null;
    if (!record) return true;
    storedDraft.value = true;
    lastAutosave.value = record.autosavedAt;
    try {
      await restore(record);
    } catch (failure) {
      document.value = emptyRichContent();
      toast.warning(toErrorMessage(failure, '读取自由录题草稿失败，已打开一张空白文档。'));
    }
    return true;
  }

  async function retryRead(): Promise<void> {
    if (await readStoredDraft()) ready.value = true;
  }

  async function deleteUnreadableDraft(): Promise<void> {
    const confirmed = await confirmAction({
      title: '删除无法读取的草稿',
      message: '现有自由录题草稿无法读取。删除后无法恢复；只有确认不再需要旧草稿时才继续。',
      type: 'warning',
      confirmText: '确认永久删除',
      cancelText: '保留并返回',
      buttonsOnly: true,
    });
    if (!confirmed) return;
    try {
      await BackendApi.deleteDocumentQuestionDraft();
    } catch (failure) {
      notifyFailure(toast, failure, '无法删除旧草稿。');
      return;
    }
    await app.refreshSnapshot();
    await retryRead();
  }

  return {
    saving,
    unreadableDraft,
    saveStatus,
    adjustPendingDraftCount,
    save,
    discardDraft,
    readStoredDraft,
    retryRead,
    deleteUnreadableDraft,
  };
}

export type DocumentDraft = ReturnType<typeof useDocumentDraft>;
