// @vitest-environment jsdom
// The layout editor made on a stored layout as the page's store holds it (reactive objects all
// through), and every step of its making failing in turn: the progress panel never stays up.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createApp, h, reactive, type App } from 'vue';
import type { PaperApi, QuestionApi, StoredPaperLayout } from '@/shared/api';
import PaperCanvasEditor from '@/views/papers/layout/PaperCanvasEditor.vue';
import { PAPER_CANVAS_EDITOR_ID, PAPER_CANVAS_EDITOR_VERSION } from '@/views/papers/layout/paperDocument';
import { paperLayoutSignature } from '@/views/papers/layout/layoutSignature';

type Step = 'copy' | 'pictures' | 'create' | 'options' | 'pages';
const failing = vi.hoisted(() => ({ step: null as string | null, created: [] as unknown[] }));

vi.mock('@/views/papers/layout/canvasEditor', () => {
  const fail = (step: string) => {
    if (failing.step === step) throw new DOMException(`${step} failed`, step === 'create' ? 'DataCloneError' : 'Error');
  };
  class PaperCanvas {
    static create(_container: HTMLElement, document: unknown) {
      fail('create');
      failing.created.push(document);
      return new PaperCanvas();
    }
    options() {
      fail('options');
      return { width: 794, height: 1123, scale: 1, paperDirection: 'vertical', defaultFont: '宋体', defaultSize: 16 };
    }
    pageCount() {
      fail('pages');
      return 2;
    }
    value() {
      return { data: { main: [{ value: '手改' }] }, options: {} };
    }
    wordCount() {
      return Promise.resolve(2);
    }
    zoomTo() {}
    destroy() {}
  }
  return { PaperCanvas, followVisiblePage: () => () => {}, convertHtml: () => [] };
});

vi.mock('@/views/papers/layout/useFormulaPictures', () => ({
  useFormulaPictures: () => ({
    drawAhead: async () => {},
    withPictures: (document: unknown) => {
      if (failing.step === 'pictures') throw new TypeError('pictures failed');
      return document;
    },
  }),
}));

const snapshot = {
  id: 'q1',
  type: 'single_choice',
  stem: { schemaVersion: 1, html: '<p>题干</p>', plainText: '题干' },
  options: [],
  answer: { schemaVersion: 1, html: '', plainText: '' },
  explanation: { schemaVersion: 1, html: '', plainText: '' },
  contentVersion: 1,
  updatedAt: 1,
} as unknown as QuestionApi;
const paper = {
  title: '期中测试',
  exportContentMode: 'paper_only',
  preferredTemplateId: null,
  items: [{ id: 'i0', sourceQuestionId: 'q1', position: 0, snapshot }],
} as unknown as PaperApi;

function storedLayout(): StoredPaperLayout {
  return reactive({
    schemaVersion: 1,
    editor: PAPER_CANVAS_EDITOR_ID,
    editorVersion: PAPER_CANVAS_EDITOR_VERSION,
    sourceSignature: paperLayoutSignature(paper),
    data: { main: [{ value: '手改的标题' }, { value: '\n' }] },
    options: { width: 794, height: 1123, margins: [60, 60, 60, 60] },
    pageSetup: null,
  }) as StoredPaperLayout;
}

// The build waits for frames and tasks of its own between its stages.
const WAIT = { timeout: 10000 };
let app: App | null = null;

function mountEditor(layout: StoredPaperLayout) {
  const host = document.createElement('div');
  document.body.append(host);
  const stale: boolean[] = [];
  app = createApp({
    render: () =>
      h(PaperCanvasEditor, {
        paper,
        templatePreview: null,
        questionTypes: [],
        modelValue: layout,
        onStaleChange: (value: boolean) => stale.push(value),
      }),
  });
  app.mount(host);
  const button = (action: string) => host.querySelector<HTMLButtonElement>(`[data-action="${action}"]`)!;
  return { host, stale, button };
}

beforeEach(() => {
  failing.step = null;
  failing.created = [];
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      disconnect() {}
    },
  );
});

afterEach(() => {
  app?.unmount();
  app = null;
  document.body.replaceChildren();
  vi.unstubAllGlobals();
});

describe('making the layout editor', () => {
  it('draws a stored layout from the store as saved, not stale, and can print', { timeout: 15000 }, async () => {
    const { host, stale, button } = mountEditor(storedLayout());
    await vi.waitFor(() => expect(host.querySelector('[data-test="canvas-progress"]')).toBeNull(), WAIT);
    expect(failing.created).toEqual([{ main: [{ value: '手改的标题' }, { value: '\n' }] }]);
    expect(stale).toEqual([false]);
    expect(host.querySelector('[data-test="canvas-stale"]')).toBeNull();
    expect(button('canvas-print').disabled).toBe(false);
    expect(button('canvas-regenerate').disabled).toBe(false);
  });

  it('shows the diagnostic with 重新生成 open whichever step fails', { timeout: 60000 }, async () => {
    const cases: [Step, string][] = [
      ['copy', 'CANVAS_INIT_FAILED · TypeError'],
      ['pictures', 'CANVAS_INIT_FAILED · TypeError: pictures failed'],
      ['create', 'CANVAS_DATA_CLONE_FAILED · DataCloneError: create failed'],
      ['options', 'CANVAS_INIT_FAILED · Error: options failed'],
      ['pages', 'CANVAS_INIT_FAILED · Error: pages failed'],
    ];
    for (const [step, diagnostic] of cases) {
      failing.step = step;
      const layout = storedLayout();
      // A value no copy takes: the stored layout cannot even be read.
      if (step === 'copy') (layout.options as Record<string, unknown>).broken = 1n;
      const { host, button } = mountEditor(layout);
      await vi.waitFor(() => expect(host.querySelector('.paper-canvas__error'), step).not.toBeNull(), WAIT);
      const panel = host.querySelector('[data-test="canvas-progress"]')!.textContent!;
      expect(panel, step).toContain('排版画布初始化失败，请返回后重试。');
      expect(panel, step).toContain(`诊断信息：${diagnostic}`);
      expect(button('canvas-regenerate').disabled, step).toBe(false);
      expect(button('canvas-print').disabled, step).toBe(true);
      app!.unmount();
      app = null;
    }
  });
});
