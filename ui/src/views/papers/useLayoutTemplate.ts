// The Word template the paper's layout starts from: the catalogue read as the layout opens, the
// chosen template's layout preview, and a change of choice, which lays the canvas out anew.
import { ref } from 'vue';
import { BackendApi, toErrorMessage, type PaperApi, type WordTemplateApi } from '@/shared/api';
import { confirmAction, notifyFailure, toast } from '@/shared/feedback';
import type { TemplateLayoutPreview } from './layout/paperDocument';
import { waitFrame } from './layout/slices';
import { chooseLayoutTemplate, choiceDropsLayout, NO_TEMPLATE, readLayoutTemplates } from './layoutTemplates';

export interface LayoutTemplatePage {
  /** Whether the layout is shown, so that a new choice makes a new canvas. */
  layoutShown(): boolean;
  showLayout(): void;
}

export function useLayoutTemplate(store: { current: PaperApi }, page: LayoutTemplatePage) {
  const templates = ref<WordTemplateApi[]>([]);
  const templateChoice = ref<string>(NO_TEMPLATE);
  const templatePreview = ref<TemplateLayoutPreview | null>(null);
  const templateLoading = ref(false);
  const templateError = ref('');
  const canvasKey = ref(0);
  /** True from the press of "排版与打印" until the layout is shown: its panel is drawn first. */
  const opening = ref(false);
  let previewRequest = 0;

  /** Keeps the chosen template's preview (none for the empty choice) and records the choice. */
  async function applyTemplateChoice(id: string, dropLayout: boolean): Promise<void> {
    const request = ++previewRequest;
    let preview: TemplateLayoutPreview | null = null;
    if (id) {
      templateLoading.value = true;
      try {
        preview = await BackendApi.getTemplateLayoutPreview(id);
      } finally {
        if (request === previewRequest) templateLoading.value = false;
      }
    }
    if (request !== previewRequest) return;
    const now = Date.now();
    templatePreview.value = preview;
    templateChoice.value = id;
    store.current.preferredTemplateId = id || null;
    if (dropLayout) {
      store.current.layout = null;
      store.current.layoutUpdatedAt = now;
    }
    store.current.updatedAt = now;
    if (page.layoutShown()) canvasKey.value += 1;
  }

  async function openLayout(): Promise<void> {
    if (opening.value) return;
    opening.value = true;
    templateError.value = '';
    // Leaving a long paper's edit list and mounting the canvas hold the window for a while: the
    // teacher sees what is happening before that starts.
    await waitFrame();
    try {
      const [catalogue, settings] = await Promise.all([readLayoutTemplates(), BackendApi.getSettings()]);
      templates.value = catalogue;
      const choice = chooseLayoutTemplate(catalogue, store.current.preferredTemplateId, settings.defaultTemplateId);
      await applyTemplateChoice(choice, choiceDropsLayout(choice, store.current.preferredTemplateId));
    } catch (failure) {
      templateError.value = toErrorMessage(failure, '读取可用模板失败');
      notifyFailure(toast, failure, '读取可用模板失败');
    } finally {
      page.showLayout();
      opening.value = false;
    }
  }

  async function changeTemplate(id: string): Promise<void> {
    const previous = templateChoice.value;
    if (id === previous) return;
    if (store.current.layout) {
      const confirmed = await confirmAction({
        message: '切换模板会按新模板重新生成当前画布，已经手工调整的分页和样式会被覆盖。是否继续？',
        title: '切换排版模板',
        type: 'warning',
        confirmText: '切换并重新排版',
      });
      if (!confirmed) {
        templateChoice.value = previous;
        return;
      }
    }
    try {
      await applyTemplateChoice(id, true);
      toast.success(id ? '已按所选模板重新生成预览' : '已恢复标准 A4 排版');
    } catch (failure) {
      templateChoice.value = previous;
      notifyFailure(toast, failure, '切换模板失败');
    }
  }

  return {
    templates,
    templateChoice,
    templatePreview,
    templateLoading,
    templateError,
    canvasKey,
    opening,
    applyTemplateChoice,
    openLayout,
    changeTemplate,
  };
}
