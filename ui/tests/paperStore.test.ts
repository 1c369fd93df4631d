import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { BackendApi } from '@/shared/api';
import type { PaperApi, PaperItemApi, QuestionApi } from '@/shared/api';
import {
  blankPaper,
  mergeSavedPaper,
  moveWithinType,
  paperEditSignature,
  reorderWithinType,
  replacePaperItem,
  setPaperTypeOrder,
  sortPaperItems,
  usePaperStore,
} from '@/stores/paper';
import { paperLayoutSignature } from '@/views/papers/layout/layoutSignature';

function question(id: string, type = 'single_choice'): QuestionApi {
  return { id, type, stem: { plainText: id } } as unknown as QuestionApi;
}

function item(id: string, type: string, position: number, source: string | null = `q-${id}`): PaperItemApi {
  return { id, sourceQuestionId: source, position, snapshot: question(source ?? `s-${id}`, type) };
}

const ids = (items: readonly PaperItemApi[]) => items.map((i) => `${i.id}@${i.position}`);

describe('paper item order', () => {
  beforeEach(() => setPaperTypeOrder(['single_choice', 'multiple_choice', 'fill_blank', 'true_false', 'short_answer']));

  it('groups by type rank, then position, then list order; unknown types last', () => {
    const sorted = sortPaperItems([
      item('a', 'fill_blank', 0),
      item('b', 'custom_x', 1),
      item('c', 'single_choice', 5),
      item('d', 'single_choice', Number.NaN),
      item('e', 'single_choice', 5),
    ]);
    expect(ids(sorted)).toEqual(['c@0', 'e@1', 'd@2', 'a@3', 'b@4']);
  });

  it('follows the type table when a custom type comes first', () => {
    setPaperTypeOrder(['custom_x', 'single_choice']);
    expect(ids(sortPaperItems([item('a', 'single_choice', 0), item('b', 'custom_x', 1)]))).toEqual(['b@0', 'a@1']);
  });

  it('moves only within a type and refuses the ends', () => {
    const items = sortPaperItems([
      item('a', 'single_choice', 0),
      item('b', 'fill_blank', 1),
      item('c', 'single_choice', 2),
    ]);
    expect(moveWithinType(items, 'a', -1)).toBeNull();
    expect(moveWithinType(items, 'c', 1)).toBeNull();
    expect(moveWithinType(items, 'b', 1)).toBeNull();
    expect(ids(moveWithinType(items, 'c', -1)!)).toEqual(['c@0', 'a@1', 'b@2']);
  });

  it('reorders a type only with exactly its ids', () => {
    const items = sortPaperItems([
      item('a', 'single_choice', 0),
      item('b', 'fill_blank', 1),
      item('c', 'single_choice', 2),
    ]);
    expect(reorderWithinType(items, 'single_choice', ['c'])).toBeNull();
    expect(reorderWithinType(items, 'single_choice', ['c', 'c'])).toBeNull();
    expect(reorderWithinType(items, 'single_choice', ['a', 'c'])).toBeNull();
    expect(ids(reorderWithinType(items, 'single_choice', ['c', 'a'])!)).toEqual(['c@0', 'a@1', 'b@2']);
  });

  it('replaces with checks in order', () => {
    const items = [item('a', 'single_choice', 0), item('b', 'fill_blank', 1)];
    expect(replacePaperItem(items, 'x', question('n')).reason).toBe('target_not_found');
    expect(replacePaperItem(items, 'a', question('q-a', 'fill_blank')).reason).toBe('same_question');
    expect(replacePaperItem(items, 'a', question('n', 'fill_blank')).reason).toBe('type_mismatch');
    expect(replacePaperItem([...items, item('c', 'fill_blank', 2)], 'b', question('q-c', 'fill_blank')).reason).toBe(
      'duplicate_question',
    );
    const done = replacePaperItem(items, 'a', question('n'));
    expect(done.replaced).toBe(true);
    expect(done.items[0]).toMatchObject({ id: 'a', position: 0, sourceQuestionId: 'n' });
    expect(done.items[0].snapshot).not.toBe(question('n'));
  });
});

describe('paper store', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    vi.restoreAllMocks();
  });

  it('adds each question at most once and leaves the paper alone when none is new', () => {
    const store = usePaperStore();
    const q = question('q1');
    expect(store.addQuestions([q, q, question('q2', 'fill_blank')])).toBe(2);
    const stamp = store.current.updatedAt;
    expect(store.addQuestions([q])).toBe(0);
    expect(store.current.updatedAt).toBe(stamp);
    expect(store.current.items[0].snapshot).not.toBe(q);
    expect([...store.selectedQuestionIds]).toEqual(['q1', 'q2']);
  });

  it('sends a blank title as 未命名试卷 and keeps edits made during the save', async () => {
    const store = usePaperStore();
    store.addQuestions([question('q1')]);
    store.current.title = '   ';
    let answer: (paper: PaperApi) => void = () => {};
    const sent = vi
      .spyOn(BackendApi, 'savePaper')
      .mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const pending = store.save('draft');
    const request = sent.mock.calls[0][0];
    expect(request.title).toBe('未命名试卷');
    store.current.title = '期中';
    answer({ ...request, rowVersion: 1, createdAt: 5, updatedAt: 1, savedAt: null, lastSavedAt: 5 });
    const result = await pending;
    expect(result.title).toBe('期中');
    expect(result.rowVersion).toBe(1);
    expect(result.lastSavedAt).toBe(5);
    expect(store.saving).toBe(false);
  });

  it('takes the saved paper when nothing changed and leaves another opened paper alone', async () => {
    const store = usePaperStore();
    vi.spyOn(BackendApi, 'savePaper').mockImplementation(async (paper) => ({
      ...paper,
      rowVersion: 3,
      subjectSummaryText: '数学',
    }));
    await store.save('saved');
    expect(store.current).toMatchObject({ rowVersion: 3, status: 'saved', subjectSummaryText: '数学' });
    let answer: (paper: PaperApi) => void = () => {};
    vi.spyOn(BackendApi, 'savePaper').mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const pending = store.save('saved');
    store.newPaper();
    const other = store.current.id;
    answer({ ...blankPaper(), rowVersion: 4 });
    await pending;
    expect(store.current.id).toBe(other);
    expect(store.current.rowVersion).toBe(0);
  });

  it('records the failure and keeps the paper', async () => {
    const store = usePaperStore();
    vi.spyOn(BackendApi, 'savePaper').mockRejectedValue({ code: 'PAPER_VERSION_CONFLICT', message: '冲突' });
    await expect(store.save('draft')).rejects.toMatchObject({ code: 'PAPER_VERSION_CONFLICT' });
    expect(store.error).toBe('冲突');
    expect(store.current.rowVersion).toBe(0);
  });

  it('reports a missing paper and resets the working paper when it is deleted', async () => {
    const store = usePaperStore();
    vi.spyOn(BackendApi, 'getPaper').mockResolvedValue(null);
    await expect(store.loadPaper('x')).rejects.toThrow('找不到这份试卷，可能已被删除。');
    const id = store.current.id;
    store.papers = [{ id, rowVersion: 1 } as never, { id: 'other', rowVersion: 2 } as never];
    store.historyTotal = 2;
    store.addQuestions([question('q1')]);
    const calls = vi.spyOn(BackendApi, 'deletePapers').mockResolvedValue(null);
    await store.deleteStoredBatch([]);
    expect(calls).not.toHaveBeenCalled();
    await store.deleteStoredBatch([store.papers[0]]);
    expect(calls).toHaveBeenCalledWith([{ id, baseRowVersion: 1 }]);
    expect(store.papers.map((p) => p.id)).toEqual(['other']);
    expect(store.historyTotal).toBe(1);
    expect(store.current.id).not.toBe(id);
    expect(store.current.items).toEqual([]);
  });

  it('knows which edits no save has stored yet, so that closing the window can ask', async () => {
    const store = usePaperStore();
    expect(store.hasUnsavedChanges()).toBe(false);
    store.addQuestions([question('q1')]);
    expect(store.hasUnsavedChanges()).toBe(true);
    vi.spyOn(BackendApi, 'savePaper').mockImplementation(async (paper) => ({ ...paper, rowVersion: 1 }));
    await store.save('draft');
    expect(store.hasUnsavedChanges()).toBe(false);

    let answer: (paper: PaperApi) => void = () => {};
    const sent = vi
      .spyOn(BackendApi, 'savePaper')
      .mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    store.current.title = '期中';
    const pending = store.save('draft');
    store.removeItem(store.current.items[0].id);
    answer({ ...sent.mock.calls[0][0], rowVersion: 2 });
    await pending;
    expect(store.hasUnsavedChanges()).toBe(true);

    vi.spyOn(BackendApi, 'getPaper').mockResolvedValue({
      ...blankPaper(),
      title: '旧卷',
      items: [item('a', 'fill_blank', 0)],
    });
    await store.loadPaper('old');
    expect(store.hasUnsavedChanges()).toBe(false);
    store.clear();
    expect(store.hasUnsavedChanges()).toBe(true);
    store.newPaper();
    expect(store.hasUnsavedChanges()).toBe(false);
  });

  it('merges the stamps of a save into an edited paper', () => {
    const working = { ...blankPaper(10), title: 'typed', updatedAt: 20 };
    const saved = { ...blankPaper(10), id: working.id, rowVersion: 2, updatedAt: 15, status: 'saved', savedAt: 15 };
    const merged = mergeSavedPaper(working, saved);
    expect(merged).toMatchObject({ title: 'typed', rowVersion: 2, status: 'saved', savedAt: 15, updatedAt: 20 });
    expect(paperEditSignature(merged)).toBe(paperEditSignature(working));
  });
});

describe('a stored layout through saves and copies', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    vi.restoreAllMocks();
  });

  const formula = (itemId: string) => ({
    type: 'latex',
    value: 'x^2',
    externalId: `paper-formula:${itemId}:stem:0`,
    extension: { kind: 'paper-formula', paperItemId: itemId, contentSlot: 'stem', ordinal: 0 },
  });
  function layoutFor(paper: PaperApi, signature = paperLayoutSignature(paper)): PaperApi['layout'] {
    const main = [{ value: '手改的标题' }, ...paper.items.map((entry) => formula(entry.id))];
    return {
      schemaVersion: 1,
      editor: 'e',
      editorVersion: 'v',
      sourceSignature: signature,
      data: { main },
      options: {},
    };
  }
  const stored = (paper: PaperApi): PaperApi => ({ ...paper, rowVersion: 1, status: 'saved' });

  it('keeps a layout current through a save that normalises the title, and a stale one stale', async () => {
    for (const [reason, current] of [
      ['current', true],
      ['stale', false],
    ] as const) {
      const store = usePaperStore();
      store.addQuestions([question('q1')]);
      store.current.title = ' 期中测试\u3000';
      store.current.layout = layoutFor(store.current, current ? undefined : 'paper-v1:0:00000000');
      const sent = vi.spyOn(BackendApi, 'savePaper').mockImplementation(async (paper) => stored(paper));
      await store.save('saved');
      const request = sent.mock.calls.at(-1)![0];
      expect(request.title, reason).toBe('期中测试');
      expect(request.layout!.sourceSignature === paperLayoutSignature(request), reason).toBe(current);
      expect(store.current.layout!.data, reason).toEqual(layoutFor(store.current)!.data);
    }
  });
});
