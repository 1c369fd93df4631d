// The review's local draft: saving it (by hand, on leaving, every minute), deleting it, and
// reading the one a former visit left behind.
import type { QuestionTypeApi, WordImportDraftPayloadApi } from '@/shared/api';
import { BackendApi } from '@/shared/api';
import { toErrorMessage } from '@/shared/api/errors';
import { chooseAction, confirmAction, notifyFailure, toast } from '@/shared/feedback';
import { withTimeLimit } from '@/shared/timeLimit';
import { offerDraftRestore } from './draftRestore';
import { buildDraftPayload, WORD_PARSER_VERSION } from './importDraft';
import type { ImportPageState } from './importPageState';

export interface ImportDraftPage {
  types: () => readonly QuestionTypeApi[];
  adjustPendingDraftCount(delta: number): void;
  refreshSnapshot(): Promise<unknown>;
  /** Whether the page was opened to take over the document entry's questions. */
  fromDocumentEntry(): boolean;
  restore(saved: WordImportDraftPayloadApi): void;
}

export function useImportDraft(state: ImportPageState, page: ImportDraftPage) {
  const { step, items, activeId, source, session, counts, busy, draftError, changed, savedAt } = state;

  function payload(): WordImportDraftPayloadApi {
    return buildDraftPayload(
      source.value && {
        fileName: source.value.name,
        fileSize: source.value.size,
        parserVersion: session.value.parserVersion,
        importSessionId: session.value.id,
        recognizedCount: counts.value.recognized,
        omittedCount: counts.value.omitted,
        activeItemId: activeId.value,
      },
      items.value,
      page.types(),
    );
  }

  // A save asked for on leaving waits for one already running (the autosave), so that the
  // teacher's choice is never dropped because the two met.
  let runningSave: Promise<boolean> | null = null;

  async function saveDraft(force: boolean, showErrors = true): Promise<boolean> {
    if (step.value !== 2 || !source.value || (busy.value !== null && !(force && busy.value === 'importing')))
      return false;
    if (!changed.value && !force) return true;
    const before = busy.value;
    busy.value = busy.value ?? 'saving';
    let settled: (saved: boolean) => void = () => {};
    runningSave = new Promise((resolve) => (settled = resolve));
    let saved = false;
    try {
      const record = await withTimeLimit(
        BackendApi.saveWordImportDraft(payload()),
        15_000,
        '批量导入草稿保存超时，请稍后重试。',
      );
      savedAt.value = record.autosavedAt;
      changed.value = false;
      saved = true;
    } catch (error) {
      if (showErrors) notifyFailure(toast, error, '批量导入草稿保存失败，请检查本地数据库。');
    } finally {
      busy.value = before;
      runningSave = null;
      settled(saved);
    }
    return saved;
  }

  /** Saves on the teacher's word, after the save already running if there is one. */
  async function saveAfterRunning(): Promise<boolean> {
    await runningSave;
    return saveDraft(true);
  }

  async function deleteDraft(): Promise<void> {
    await withTimeLimit(BackendApi.deleteWordImportDraft(), 15_000, '批量导入草稿清理超时，请稍后重试。');
    page.adjustPendingDraftCount(-1);
    session.value = { id: null, parserVersion: WORD_PARSER_VERSION };
  }

  async function readExistingDraft(): Promise<void> {
    busy.value = 'checking-draft';
    draftError.value = null;
    try {
      const saved = await BackendApi.getWordImportDraft();
      busy.value = null;
      if (!saved) return;
      await offerDraftRestore(saved.payload, page.fromDocumentEntry(), {
        choose: (choice) => chooseAction(choice),
        remove: deleteDraft,
        restore: page.restore,
        success: (text) => toast.success(text),
        error: (text) => toast.error(text),
      });
    } catch (error) {
      busy.value = null;
      draftError.value = toErrorMessage(error, '无法读取现有批量导入草稿。');
      toast.error('现有批量导入草稿无法读取；为避免覆盖，已暂停新的导入。');
    }
  }

  async function deleteUnreadableDraft(): Promise<void> {
    const agreed = await confirmAction({
      title: '删除无法读取的草稿',
      message: '现有批量导入草稿无法读取。删除后无法恢复；只有确认不再需要旧草稿时才继续。',
      type: 'warning',
      confirmText: '确认永久删除',
      cancelText: '保留并返回',
    });
    if (!agreed) return;
    try {
      await BackendApi.deleteWordImportDraft();
      await page.refreshSnapshot();
      await readExistingDraft();
    } catch (error) {
      notifyFailure(toast, error, '无法删除旧草稿。');
    }
  }

  return { saveDraft, saveAfterRunning, deleteDraft, readExistingDraft, deleteUnreadableDraft };
}
