import { ref } from 'vue';
import { defineStore } from 'pinia';
import { BackendApi } from '@/shared/api';
import type { QuestionApi, QuestionFiltersApi, QuestionPageApi } from '@/shared/api';
import type { LocationQuery } from 'vue-router';
import { queryText } from '@/shared/routeQuery';

export const QUESTION_PAGE_SIZE = 100;

export function defaultQuestionFilters(): QuestionFiltersApi {
  return {
    keyword: '',
    subjectId: null,
    chapterId: null,
    type: null,
    usage: 'all',
    deleted: false,
    page: 1,
    pageSize: QUESTION_PAGE_SIZE,
    tagIds: [],
    tagMatchMode: 'all',
  };
}

/** The bank list's address: the tree's selection lives in the route. */
export function listLocation(filters: Pick<QuestionFiltersApi, 'subjectId' | 'chapterId'>) {
  return {
    path: '/questions',
    query: {
      ...(filters.subjectId ? { subjectId: filters.subjectId } : {}),
      ...(filters.chapterId ? { chapterId: filters.chapterId } : {}),
    },
  };
}

type ListSelection = Pick<QuestionFiltersApi, 'subjectId' | 'chapterId'>;

/** The tree's selection in a bank address's query. */
export function listSelection(query: LocationQuery): ListSelection {
  return { subjectId: queryText(query.subjectId), chapterId: queryText(query.chapterId) };
}

const requestKey = (filters: QuestionFiltersApi) => JSON.stringify(filters);

/** The question list of the bank and of the recycle bin: its filters and the page last read. */
export const useQuestionBankStore = defineStore('questionBank', () => {
  const filters = ref<QuestionFiltersApi>(defaultQuestionFilters());
  const questions = ref<QuestionApi[]>([]);
  const total = ref(0);
  const loading = ref(false);
  // Whether the current filters' list has answered: until then the list is loading, never empty.
  const answered = ref(false);
  // The last answer's word that keyword search scans the questions while the search index is rebuilt.
  const searchIndexRebuilding = ref(false);

  // The list a question was opened from for editing, to come back to after saving or cancelling.
  const opened = ref<QuestionFiltersApi | null>(null);

  // Answers may arrive out of order: only the newest request may apply its answer.
  let latestRequest = 0;

  // The start's first page, asked for beside app_initialize; taken up by the first load, if that
  // asks for the same filters, else dropped. `page` is there once it has answered.
  let firstPage: { key: string; answer: Promise<QuestionPageApi>; page?: QuestionPageApi } | null = null;

  /**
   * Asks for the page a start on the bank list shows at once, while the start-up checks still run,
   * so that the list can be drawn with the tree. A failure (a database that failed its checks)
   * reaches only a load that takes it up.
   */
  function askFirstPage(selection: ListSelection): void {
    const filters: QuestionFiltersApi = { ...defaultQuestionFilters(), ...selection };
    const request: NonNullable<typeof firstPage> = {
      key: requestKey(filters),
      answer: BackendApi.listQuestions(filters),
    };
    request.answer.then(
      (page) => (request.page = page),
      () => {},
    );
    firstPage = request;
  }

  /** Whether the start's first page has been asked for and not taken up yet. */
  const hasFirstPage = () => firstPage !== null;

  function takeFirstPage(filters: QuestionFiltersApi) {
    const taken = firstPage;
    firstPage = null;
    return taken && taken.key === requestKey(filters) ? taken : null;
  }

  function apply(page: QuestionPageApi): void {
    questions.value = page.items;
    total.value = page.total;
    searchIndexRebuilding.value = page.searchIndexRebuilding;
  }

  function initializeFilters(overrides: Partial<QuestionFiltersApi> = {}): void {
    latestRequest += 1;
    filters.value = { ...defaultQuestionFilters(), ...overrides };
    questions.value = [];
    total.value = 0;
    loading.value = false;
    answered.value = false;
  }

  /** Reads the page of the current filters; a failure is thrown to the caller unless overtaken. */
  async function load(): Promise<void> {
    const request = ++latestRequest;
    const sent: QuestionFiltersApi = { ...filters.value, tagIds: [...filters.value.tagIds] };
    const early = takeFirstPage(sent);
    // Already answered: applied before the caller's next render, which then draws the rows at once.
    if (early?.page) {
      apply(early.page);
      loading.value = false;
      answered.value = true;
      return;
    }
    loading.value = true;
    try {
      const page = await (early?.answer ?? BackendApi.listQuestions(sent));
      if (request !== latestRequest) return;
      apply(page);
    } catch (failure) {
      if (request === latestRequest) throw failure;
    } finally {
      if (request === latestRequest) {
        loading.value = false;
        answered.value = true;
      }
    }
  }

  function rememberList(): void {
    opened.value = { ...filters.value, tagIds: [...filters.value.tagIds] };
  }

  /** Where an editor opened from the list goes back to, or null when it was not opened from it. */
  function returnLocation() {
    return opened.value && listLocation(opened.value);
  }

  /**
   * Takes the remembered list back when the bank opens on its tree selection: true when the
   * filters are the remembered ones, false when they start afresh from the selection.
   */
  function restoreList(selection: Pick<QuestionFiltersApi, 'subjectId' | 'chapterId'>): boolean {
    const kept = opened.value;
    opened.value = null;
    if (kept && kept.subjectId === selection.subjectId && kept.chapterId === selection.chapterId) {
      initializeFilters(kept);
      return true;
    }
    initializeFilters(selection);
    return false;
  }

  return {
    filters,
    questions,
    total,
    loading,
    answered,
    searchIndexRebuilding,
    askFirstPage,
    hasFirstPage,
    initializeFilters,
    load,
    rememberList,
    returnLocation,
    restoreList,
  };
});
