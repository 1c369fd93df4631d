// A stored layout stays the layout of its paper: signed alike by the page and the core, and
// carried to a copy the moment the copy is made.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { BackendApi } from '@/shared/api';
import type { PaperApi, PaperItemApi, QuestionApi } from '@/shared/api';
import { usePaperStore } from '@/stores/paper';
import { paperLayoutSignature } from '@/views/papers/layout/layoutSignature';
import { previewOn } from './support/previewStorage';

const signed = (item: Pick<PaperItemApi, 'id' | 'position'>, contentVersion: number, updatedAt: number) =>
  ({ ...item, snapshot: { contentVersion, updatedAt } }) as unknown as PaperItemApi;

describe('the layout signature', () => {
  // The same papers and signatures stand in the core's layout_carry_test.cpp.
  it('is the one the core signs a copy with', () => {
    const cases: [Parameters<typeof paperLayoutSignature>[0], string][] = [
      [
        { title: '未命名试卷', exportContentMode: 'paper_only', preferredTemplateId: null, items: [] },
        'paper-v1:0:a7ba23b0',
      ],
      [
        {
          title: '期中考试𝑥（副本）',
          exportContentMode: 'paper_and_answers',
          preferredTemplateId: '0190a8b2-0000-7000-8000-000000000001',
          items: [signed({ id: 'item-a', position: 0 }, 3, 1700000000123), signed({ id: 'item-b', position: 1 }, 1, 1)],
        },
        'paper-v1:2:5d190de7',
      ],
    ];
    for (const [paper, signature] of cases) expect(paperLayoutSignature(paper)).toBe(signature);
  });
});

describe('a copy made to edit again', () => {
  let backend: ReturnType<typeof previewOn>['backend'];
  beforeEach(() => {
    setActivePinia(createPinia());
    vi.restoreAllMocks();
    backend = previewOn().backend;
    for (const name of ['savePaper', 'getPaper', 'copyPaper'] as const)
      vi.spyOn(BackendApi, name).mockImplementation(backend[name] as never);
  });

  const formula = (itemId: string) => ({
    type: 'latex',
    value: 'x^2',
    externalId: `paper-formula:${itemId}:stem:0`,
    extension: { kind: 'paper-formula', paperItemId: itemId, contentSlot: 'stem', ordinal: 0 },
  });
  const layoutFor = (paper: PaperApi, signature = paperLayoutSignature(paper)): PaperApi['layout'] => ({
    schemaVersion: 1,
    editor: 'kevrano-paper-canvas',
    editorVersion: 'v',
    sourceSignature: signature,
    data: { main: [{ value: '手改的标题' }, ...paper.items.map((entry) => formula(entry.id))] },
    options: {},
  });

  async function savedWithLayout(signature?: string): Promise<PaperApi> {
    const store = usePaperStore();
    const questions = await Promise.all(['question-1', 'question-2'].map((id) => backend.getQuestion(id)));
    store.addQuestions(questions as QuestionApi[]);
    store.current.title = '期中测验';
    store.current.layout = layoutFor(store.current, signature);
    return store.save('saved');
  }

  it('holds its layout as its own from the start: 继续编辑 on the unsaved copy finds it current', async () => {
    const store = usePaperStore();
    const saved = await savedWithLayout();
    const copy = await store.copyAndLoad(saved.id, saved.rowVersion);
    expect(copy.title).toBe('期中测验（副本）');
    expect(copy.layout!.sourceSignature).toBe(paperLayoutSignature(copy));
    expect(copy.layout!.data).toEqual(layoutFor(copy)!.data);
    expect(store.hasUnsavedChanges()).toBe(false);

    // Left unsaved, then opened again from the history.
    store.newPaper();
    const again = await store.loadPaper(copy.id);
    expect(again.layout).toEqual(copy.layout);
    expect(again.layout!.sourceSignature).toBe(paperLayoutSignature(again));

    // The paper really changed: the layout no longer matches.
    const changes: [string, (paper: PaperApi) => void][] = [
      ['title', (paper) => void (paper.title = '期末测验')],
      ['order', (paper) => void paper.items.reverse().forEach((item, position) => (item.position = position))],
      ['a question more', (paper) => void paper.items.push({ ...paper.items[0], id: 'new', position: 2 })],
    ];
    for (const [reason, change] of changes) {
      const changed = structuredClone(again);
      change(changed);
      expect(paperLayoutSignature(changed), reason).not.toBe(again.layout!.sourceSignature);
    }
  });

  it('keeps a layout that was out of date out of date, its formulas on the copy', async () => {
    const store = usePaperStore();
    const saved = await savedWithLayout('paper-v1:2:00000000');
    const copy = await store.copyAndLoad(saved.id, saved.rowVersion);
    expect(copy.layout!.sourceSignature).toBe('paper-v1:2:00000000');
    expect(copy.layout!.data).toEqual(layoutFor(copy)!.data);
  });
});
