// The prepare steps the Word export dialog calls before it exports: each saves the paper as
// "saved" and hands the stored paper back, whose id and row version the export then uses.
import { BackendApi } from '@/shared/api';
import type { ExportContentMode, PaperApi } from '@/shared/api';
import { normalizePaper, sortPaperItems } from '@/stores/paper';

export interface ExportChoice {
  title: string;
  contentMode: ExportContentMode;
  templateId: string | null;
}

interface WorkingPaperStore {
  current: PaperApi;
  save(status: 'draft' | 'saved'): Promise<PaperApi>;
}

/**
 * The builder's step: the working paper takes the dialog's title and content; a template other
 * than the paper's own is applied first (dropping the stored layout), then the paper is saved.
 */
export async function prepareWorkingPaper(
  store: WorkingPaperStore,
  choice: ExportChoice,
  applyTemplate: (templateId: string | null, dropLayout: boolean) => Promise<void>,
): Promise<PaperApi> {
  store.current.title = choice.title;
  store.current.exportContentMode = choice.contentMode;
  if ((choice.templateId || null) !== (store.current.preferredTemplateId ?? null)) {
    await applyTemplate(choice.templateId, true);
  }
  return store.save('saved');
}

/**
 * The history's step: the paper shown in the detail is saved directly, never through the
 * working paper; the answer replaces the detail and the list is read again.
 */
export async function prepareHistoryPaper(
  detail: PaperApi | null,
  choice: ExportChoice,
  onSaved: (saved: PaperApi) => Promise<void>,
): Promise<PaperApi> {
  if (!detail) throw new Error('请先重新打开要导出的试卷。');
  const request: PaperApi = {
    ...detail,
    title: choice.title,
    exportContentMode: choice.contentMode,
    status: 'saved',
    items: sortPaperItems(detail.items),
  };
  const saved = normalizePaper(await BackendApi.savePaper(request));
  await onSaved(saved);
  return saved;
}
