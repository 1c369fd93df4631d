// The working paper the teacher assembles, and the stored papers the history lists. The paper
// reaches the core only through save; nothing is saved by itself.
import { computed, ref } from 'vue';
import { defineStore } from 'pinia';
import { BackendApi, toErrorMessage } from '@/shared/api';
import type {
  PaperApi,
  PaperFiltersApi,
  PaperItemApi,
  PaperSummaryApi,
  QuestionApi,
  QuestionTypeApi,
} from '@/shared/api';
import { readAllPaperPages } from '@/shared/pagedReaders';
import { normalizeTaxonomyName } from '@/shared/text';
import { newNodeId } from '@/components/richText/nodeIds';
import { confirmAction } from '@/shared/feedback';
import { registerCloseGuard } from '@/shell/windowControls';
import { carryLayout } from '@/views/papers/layout/layoutSignature';

export const UNTITLED_PAPER = '未命名试卷';
export const PAPER_MISSING = '找不到这份试卷，可能已被删除。';
export const UNSAVED_PAPER_ON_CLOSE = '当前试卷还有未保存的修改，关闭后将丢失。确定关闭吗？';
const LAST_SAFE_POSITION = 9007199254740991;

// ---- pure rules ----------------------------------------------------------------------------

/** Copies by writing to JSON text and reading it back: nothing is shared with the original. */
export function deepCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

const BUILTIN_TYPE_ORDER = ['single_choice', 'multiple_choice', 'fill_blank', 'true_false', 'short_answer'];
let typeRanks = new Map(BUILTIN_TYPE_ORDER.map((code, rank) => [code, rank]));

/** The type table in table order: by sortOrder, ties by code; disabled types included. */
export function typesInTableOrder<T extends Pick<QuestionTypeApi, 'code' | 'sortOrder'>>(types: readonly T[]): T[] {
  return [...types].sort((a, b) => a.sortOrder - b.sortOrder || (a.code < b.code ? -1 : a.code > b.code ? 1 : 0));
}

export function setPaperTypeOrder(codes: readonly string[]): void {
  typeRanks = new Map(codes.map((code, rank) => [code, rank]));
}

/** Items by type rank, then position, then list order; positions rewritten 0..n-1. */
export function sortPaperItems(items: readonly PaperItemApi[]): PaperItemApi[] {
  const missing = typeRanks.size;
  const keyed = items.map((item, index) => ({
    item,
    index,
    rank: typeRanks.get(item.snapshot.type) ?? missing,
    position: Number.isFinite(item.position) ? item.position : LAST_SAFE_POSITION,
  }));
  keyed.sort((a, b) => a.rank - b.rank || a.position - b.position || a.index - b.index);
  return keyed.map(({ item }, position) => ({ ...item, position }));
}

export function normalizePaper(paper: PaperApi): PaperApi {
  return {
    ...paper,
    generationConfig: paper.generationConfig ?? null,
    preferredTemplateId: paper.preferredTemplateId ?? null,
    layout: paper.layout ?? null,
    layoutUpdatedAt: paper.layoutUpdatedAt ?? null,
    items: sortPaperItems(paper.items ?? []),
  };
}

export function blankPaper(now = Date.now()): PaperApi {
  return {
    id: newNodeId(),
    title: UNTITLED_PAPER,
    compositionMode: 'manual',
    generationConfig: null,
    status: 'draft',
    items: [],
    exportContentMode: 'paper_only',
    subjectSummaryText: '',
    preferredTemplateId: null,
    layout: null,
    layoutUpdatedAt: null,
    rowVersion: 0,
    createdAt: now,
    updatedAt: now,
    savedAt: null,
    lastSavedAt: null,
  };
}

/** What the teacher can change; status, version and times are left out. */
export function paperEditSignature(paper: PaperApi): string {
  return JSON.stringify({
    id: paper.id,
    title: paper.title,
    compositionMode: paper.compositionMode,
    generationConfig: paper.generationConfig ?? null,
    items: paper.items,
    exportContentMode: paper.exportContentMode,
    subjectSummaryText: paper.subjectSummaryText,
    preferredTemplateId: paper.preferredTemplateId ?? null,
    layout: paper.layout ?? null,
    layoutUpdatedAt: paper.layoutUpdatedAt ?? null,
  });
}

/** The page's edits made during a save, with the stored paper's version and stamps. */
export function mergeSavedPaper(working: PaperApi, saved: PaperApi): PaperApi {
  const merged = deepCopy(working);
  merged.status = saved.status;
  merged.rowVersion = saved.rowVersion;
  merged.createdAt = saved.createdAt;
  merged.savedAt = saved.savedAt;
  merged.lastSavedAt = saved.lastSavedAt;
  merged.updatedAt = Math.max(working.updatedAt, saved.updatedAt);
  return normalizePaper(merged);
}

export function paperTitleForSave(title: string): string {
  const normalized = normalizeTaxonomyName(title);
  return normalized === '' ? UNTITLED_PAPER : normalized;
}

export function itemSourceId(item: PaperItemApi): string {
  return item.sourceQuestionId || item.snapshot.id;
}

export type ReplaceRefusal = 'target_not_found' | 'same_question' | 'type_mismatch' | 'duplicate_question';
export interface ReplaceOutcome {
  replaced: boolean;
  items: PaperItemApi[];
  reason: ReplaceRefusal | null;
}

export function replacePaperItem(
  items: readonly PaperItemApi[],
  itemId: string,
  question: QuestionApi,
): ReplaceOutcome {
  const refuse = (reason: ReplaceRefusal): ReplaceOutcome => ({ replaced: false, items: [...items], reason });
  const target = items.find((item) => item.id === itemId);
  if (!target) return refuse('target_not_found');
  if (itemSourceId(target) === question.id) return refuse('same_question');
  if (target.snapshot.type !== question.type) return refuse('type_mismatch');
  if (items.some((item) => item.id !== itemId && item.sourceQuestionId === question.id)) {
    return refuse('duplicate_question');
  }
  const next = items.map((item) =>
    item.id === itemId ? { ...item, sourceQuestionId: question.id, snapshot: deepCopy(question) } : item,
  );
  return { replaced: true, items: sortPaperItems(next), reason: null };
}

/** Swaps the item with its neighbour of the same type; null when there is none. */
export function moveWithinType(items: readonly PaperItemApi[], itemId: string, delta: -1 | 1): PaperItemApi[] | null {
  const sorted = sortPaperItems(items);
  const at = sorted.findIndex((item) => item.id === itemId);
  if (at < 0) return null;
  const sameType = sorted.flatMap((item, index) => (item.snapshot.type === sorted[at].snapshot.type ? [index] : []));
  const target = sameType[sameType.indexOf(at) + delta];
  if (target === undefined) return null;
  [sorted[at], sorted[target]] = [sorted[target], sorted[at]];
  return sorted.map((item, position) => ({ ...item, position }));
}

/** The type's slots take the items in the given order; null when refused or unchanged. */
export function reorderWithinType(
  items: readonly PaperItemApi[],
  type: string,
  ids: readonly string[],
): PaperItemApi[] | null {
  const sorted = sortPaperItems(items);
  const slots = sorted.flatMap((item, index) => (item.snapshot.type === type ? [index] : []));
  const current = slots.map((index) => sorted[index].id);
  if (ids.length !== current.length || new Set(ids).size !== ids.length || !ids.every((id) => current.includes(id))) {
    return null;
  }
  if (ids.every((id, index) => current[index] === id)) return null;
  const byId = new Map(slots.map((index) => [sorted[index].id, sorted[index]]));
  slots.forEach((slot, index) => {
    sorted[slot] = byId.get(ids[index])!;
  });
  return sorted.map((item, position) => ({ ...item, position }));
}

// ---- the store -----------------------------------------------------------------------------

export const usePaperStore = defineStore('paper', () => {
  const current = ref<PaperApi>(blankPaper());
  // What the teacher last saved or opened; a plain value, so that edits track nothing extra.
  let settledSignature = paperEditSignature(current.value);
  const papers = ref<PaperSummaryApi[]>([]);
  const historyTotal = ref(0);
  const saving = ref(false);
  const historyLoading = ref(false);
  const error = ref<string | null>(null);

  const selectedQuestionIds = computed(
    () => new Set(current.value.items.map((item) => item.sourceQuestionId).filter((id): id is string => !!id)),
  );

  function settle(paper: PaperApi, signature = paperEditSignature(paper)): PaperApi {
    current.value = paper;
    settledSignature = signature;
    return paper;
  }

  /** True while the working paper holds edits that no save has stored (closing would lose them). */
  function hasUnsavedChanges(): boolean {
    return paperEditSignature(current.value) !== settledSignature;
  }

  // Leaving the builder keeps the paper in memory; closing the program is where it would be lost.
  registerCloseGuard(async () =>
    hasUnsavedChanges()
      ? confirmAction({ title: '关闭程序', message: UNSAVED_PAPER_ON_CLOSE, type: 'warning', confirmText: '关闭' })
      : true,
  );

  function touch(): void {
    current.value.updatedAt = Date.now();
  }

  function addQuestions(questions: readonly QuestionApi[]): number {
    const taken = new Set(selectedQuestionIds.value);
    const added: PaperItemApi[] = [];
    const count = current.value.items.length;
    for (const question of questions) {
      if (taken.has(question.id)) continue;
      taken.add(question.id);
      added.push({
        id: newNodeId(),
        sourceQuestionId: question.id,
        position: count + added.length,
        snapshot: deepCopy(question),
      });
    }
    if (added.length === 0) return 0;
    current.value.items = sortPaperItems([...current.value.items, ...added]);
    touch();
    return added.length;
  }

  function removeItem(itemId: string): void {
    current.value.items = sortPaperItems(current.value.items.filter((item) => item.id !== itemId));
    touch();
  }

  function applyOrder(next: PaperItemApi[] | null): boolean {
    if (!next) return false;
    current.value.items = next;
    touch();
    return true;
  }

  const moveItemWithinType = (itemId: string, delta: -1 | 1) =>
    applyOrder(moveWithinType(current.value.items, itemId, delta));
  const reorderItemsWithinType = (type: string, ids: readonly string[]) =>
    applyOrder(reorderWithinType(current.value.items, type, ids));

  function replaceItem(itemId: string, question: QuestionApi): ReplaceOutcome {
    const outcome = replacePaperItem(current.value.items, itemId, question);
    if (outcome.replaced) {
      current.value.items = outcome.items;
      touch();
    }
    return outcome;
  }

  function normalizeCurrentItems(): void {
    current.value.items = sortPaperItems(current.value.items);
  }

  function clear(): void {
    current.value.items = [];
    touch();
  }

  function newPaper(): void {
    settle(blankPaper());
  }

  async function save(status: 'draft' | 'saved'): Promise<PaperApi> {
    saving.value = true;
    error.value = null;
    try {
      normalizeCurrentItems();
      const request = deepCopy(current.value);
      request.title = paperTitleForSave(request.title);
      request.status = status;
      // The title is stored normalised; a layout made for the title as typed stays current.
      request.layout = carryLayout(request.layout ?? null, current.value, request);
      const workingId = current.value.id;
      const signature = paperEditSignature(current.value);
      const saved = normalizePaper(await BackendApi.savePaper(request));
      if (current.value.id !== workingId) return saved;
      // Edits made while the save ran stay unsaved.
      if (paperEditSignature(current.value) === signature) return settle(saved);
      return settle(mergeSavedPaper(current.value, saved), signature);
    } catch (failure) {
      error.value = toErrorMessage(failure, '保存试卷失败');
      throw failure;
    } finally {
      saving.value = false;
    }
  }

  async function readStored(id: string): Promise<PaperApi> {
    const paper = await BackendApi.getPaper(id);
    if (!paper) throw new Error(PAPER_MISSING);
    return normalizePaper(paper);
  }

  async function loadPaper(id: string): Promise<PaperApi> {
    return settle(await readStored(id));
  }

  async function loadPapers(filters: PaperFiltersApi = { keyword: '', status: 'all', page: 1, pageSize: 500 }) {
    historyLoading.value = true;
    try {
      const page = await BackendApi.listPapers(filters);
      papers.value = page.items;
      historyTotal.value = page.total;
      return page;
    } catch (failure) {
      error.value = toErrorMessage(failure, '加载试卷列表失败');
      throw failure;
    } finally {
      historyLoading.value = false;
    }
  }

  async function loadAllPapers(filters: Pick<PaperFiltersApi, 'keyword' | 'status'> = { keyword: '', status: 'all' }) {
    historyLoading.value = true;
    try {
      const all = await readAllPaperPages((f) => BackendApi.listPapers(f), filters, { pageSize: 100 });
      papers.value = all;
      historyTotal.value = all.length;
      return all;
    } catch (failure) {
      error.value = toErrorMessage(failure, '加载完整试卷列表失败');
      throw failure;
    } finally {
      historyLoading.value = false;
    }
  }

  // The core carries the layout to the copy when it makes it: current for the copy when it was
  // for the original, its formulas on the copy's items, in the copy's row from the start.
  async function copyAndLoad(id: string, rowVersion: number): Promise<PaperApi> {
    return settle(normalizePaper(await BackendApi.copyPaper(id, rowVersion)));
  }

  function forget(ids: readonly string[]): void {
    const gone = new Set(ids);
    papers.value = papers.value.filter((paper) => !gone.has(paper.id));
    historyTotal.value = Math.max(0, historyTotal.value - ids.length);
    if (gone.has(current.value.id)) newPaper();
  }

  async function deleteStored(id: string, rowVersion: number): Promise<void> {
    await BackendApi.deletePaper(id, rowVersion);
    forget([id]);
  }

  async function deleteStoredBatch(summaries: readonly PaperSummaryApi[]): Promise<void> {
    if (summaries.length === 0) return;
    await BackendApi.deletePapers(summaries.map((paper) => ({ id: paper.id, baseRowVersion: paper.rowVersion })));
    forget(summaries.map((paper) => paper.id));
  }

  return {
    current,
    papers,
    historyTotal,
    saving,
    historyLoading,
    error,
    selectedQuestionIds,
    addQuestions,
    removeItem,
    moveItemWithinType,
    reorderItemsWithinType,
    replaceItem,
    normalizeCurrentItems,
    clear,
    newPaper,
    hasUnsavedChanges,
    save,
    loadPaper,
    readStored,
    loadPapers,
    loadAllPapers,
    copyAndLoad,
    deleteStored,
    deleteStoredBatch,
  };
});
