// Building the layout editor's document: the first time on the stored layout when it can be
// restored, else afresh from the paper (its pictures read first); regenerating it afresh later.
// Each stage tells its progress and gives the window a frame, and all stop once the editor is gone.
import { onBeforeUnmount, type Ref, type ShallowRef } from 'vue';
import { BackendApi, type PaperApi, type QuestionTypeApi, type StoredPaperLayout } from '@/shared/api';
import { convertHtml, type PaperCanvas } from './canvasEditor';
import { canvasDiagnostic, estimatedPages, paginationText, restoredOptions } from './canvasRules';
import {
  buildEditorOptions,
  isRestorableLayout,
  paperDocumentSteps,
  type CachedImage,
  type CanvasDocument,
  type TemplateLayoutPreview,
} from './paperDocument';
import { resourceIdsOfPaper } from './paperImages';
import { inSlices, nextSlice, percent, waitFrame } from './slices';

export const INIT_FAILED = '排版画布初始化失败，请返回后重试。';

type Options = Record<string, unknown>;

/**
 * A copy that shares nothing with the value and holds no reactive proxy, which the structured
 * clone refuses: the stored layout comes from the page's store, where every object is one.
 */
export function plainCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

/** What the document is built from: the editor component's props. */
export interface LayoutSource {
  readonly paper: PaperApi;
  readonly templatePreview: TemplateLayoutPreview | null;
  readonly questionTypes: readonly QuestionTypeApi[];
  readonly modelValue: StoredPaperLayout | null;
}

/** The editor component as the build uses it. */
export interface LayoutBuildEditor {
  alive(): boolean;
  canvas: Readonly<ShallowRef<PaperCanvas | null>>;
  progress: Ref<string>;
  diagnostic: Ref<string>;
  error: Ref<string>;
  pageSetup: Ref<{ widthMm: number; heightMm: number } | null>;
  /** Draws the document's formulas ahead, telling the progress. */
  drawAhead(document: CanvasDocument, options: Options): Promise<void>;
  /** Creates the editor on the document (storing the layout when `store`); false when it cannot. */
  create(document: CanvasDocument, options: Options, store: boolean): boolean;
  /** Puts the document into the editor shown and stores the layout. */
  replace(document: CanvasDocument): void;
  /** The options at the scale the page fits the window at. */
  fitted(options: Options): Options;
  fit(): void;
}

export function useLayoutBuild(source: LayoutSource, editor: LayoutBuildEditor) {
  const { alive, progress, diagnostic, error, pageSetup } = editor;
  const images = new Map<string, CachedImage>();
  let imageRequest = 0;

  async function loadImages(): Promise<void> {
    const request = ++imageRequest;
    const missing = resourceIdsOfPaper(source.paper).filter((id) => !images.has(id));
    const answers = await Promise.allSettled(missing.map((id) => BackendApi.getManagedImage(id)));
    if (request !== imageRequest || !alive()) return;
    answers.forEach((answer, index) => {
      if (answer.status !== 'fulfilled') return;
      const image = answer.value;
      images.set(missing[index], {
        src: `data:${image.mimeType};base64,${image.dataBase64}`,
        widthPx: image.widthPx,
        heightPx: image.heightPx,
      });
    });
  }

  function madeOptions(): Options {
    return { ...buildEditorOptions(source.templatePreview, pageSetup.value) } as unknown as Options;
  }

  /** The paper's document built afresh in slices, `label` shown with the share done; null once unmounted. */
  function freshDocument(label: string): Promise<CanvasDocument | null> {
    const steps = paperDocumentSteps(source.paper, source.templatePreview, images, source.questionTypes, convertHtml);
    return inSlices(steps, (share) => (progress.value = `${label}${percent(share)}`), alive);
  }

  async function safely<T>(build: () => Promise<T>): Promise<T | null> {
    try {
      return await build();
    } catch (failure) {
      diagnostic.value = canvasDiagnostic(failure);
      return null;
    }
  }

  /**
   * The last phase, the editor's one-piece pagination, told with its expected duration, and a
   * frame for the window to show it.
   */
  async function paginating(document: CanvasDocument, options: Options): Promise<void> {
    progress.value = paginationText(estimatedPages(document, options));
    await waitFrame();
  }

  /** Builds the document afresh and creates the editor on it, storing the result. */
  async function tryFresh(options: Options, converting: string): Promise<boolean> {
    const document = await safely(() => freshDocument(converting));
    if (!alive() || !document) return false;
    await editor.drawAhead(document, options);
    if (!alive()) return false;
    await paginating(document, options);
    if (!alive() || !editor.create(document, options, true)) return false;
    // The new pages are drawn before the progress panel goes, each in its own turn.
    await nextSlice();
    return true;
  }

  /** The first editor, on the stored layout when it can be restored; whether one was created. */
  async function first(): Promise<boolean> {
    await waitFrame();
    if (!alive()) return false;
    const stored = source.modelValue ? plainCopy(source.modelValue) : null;
    const restoring = isRestorableLayout(stored);
    pageSetup.value = stored?.pageSetup ?? null;
    if (!restoring) {
      progress.value = '正在读取试题图片…';
      await loadImages();
      if (!alive()) return false;
    }
    const made = madeOptions();
    progress.value = restoring ? '正在恢复已保存的排版…' : '正在转换试题内容…';
    await waitFrame();
    if (!alive()) return false;
    if (!restoring) return tryFresh(editor.fitted(made), '正在转换试题内容…');
    const options = restoredOptions(made, stored!.options, source.templatePreview !== null);
    const restored = stored!.data as unknown as CanvasDocument;
    await editor.drawAhead(restored, options);
    if (!alive()) return false;
    await paginating(restored, options);
    if (!alive()) return false;
    if (editor.create(restored, editor.fitted(options), false)) return true;
    progress.value = '旧排版无法恢复，正在重新转换试题内容…';
    await loadImages();
    if (!alive()) return false;
    return tryFresh(editor.fitted(made), '旧排版无法恢复，正在重新转换试题内容…');
  }

  /** The document built afresh from the paper as it is now, into the editor shown or a new one. */
  async function regenerate(): Promise<void> {
    try {
      progress.value = '正在读取试题图片…';
      await loadImages();
      if (!alive()) return;
      progress.value = '正在重新转换试题内容…';
      await waitFrame();
      if (!alive()) return;
      const document = await freshDocument('正在重新转换试题内容…');
      if (!alive() || !document) return;
      const options = editor.canvas.value?.options() ?? madeOptions();
      await editor.drawAhead(document, options);
      if (!alive()) return;
      await paginating(document, options);
      if (!alive()) return;
      if (!editor.canvas.value) {
        if (!editor.create(document, madeOptions(), true)) error.value = INIT_FAILED;
        else editor.fit();
        return;
      }
      editor.replace(document);
    } catch (failure) {
      diagnostic.value = canvasDiagnostic(failure);
      if (!(await tryFresh(madeOptions(), '正在重新转换试题内容…'))) {
        if (alive()) error.value = '重新生成排版失败，请返回后重试。';
      }
    }
  }

  onBeforeUnmount(() => (imageRequest += 1));

  return { first, regenerate };
}
