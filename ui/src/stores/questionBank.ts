import { ref } from 'vue';
import { defineStore } from 'pinia';
import { BackendApi } from '@/shared/api';
import type { QuestionApi, QuestionFiltersApi } from '@/shared/api';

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

/** The question list of the bank and of the recycle bin: its filters and the page last read. */
export const useQuestionBankStore = defineStore('questionBank', () => {
  const filters = ref<QuestionFiltersApi>(defaultQuestionFilters());
  const questions = ref<QuestionApi[]>([]);
  const total = ref(0);
  const loading = ref(false);

  // Answers may arrive out of order: only the newest request may apply its answer.
  let latestRequest = 0;

  function initializeFilters(overrides: Partial<QuestionFiltersApi> = {}): void {
    latestRequest += 1;
    filters.value = { ...defaultQuestionFilters(), ...overrides };
    questions.value = [];
    total.value = 0;
    loading.value = false;
  }

  /** Reads the page of the current filters; a failure is thrown to the caller unless overtaken. */
  async function load(): Promise<void> {
    const request = ++latestRequest;
    const sent: QuestionFiltersApi = { ...filters.value, tagIds: [...filters.value.tagIds] };
    loading.value = true;
    try {
      const page = await BackendApi.listQuestions(sent);
      if (request !== latestRequest) return;
      questions.value = page.items;
      total.value = page.total;
    } catch (failure) {
      if (request === latestRequest) throw failure;
    } finally {
      if (request === latestRequest) loading.value = false;
    }
  }

  return { filters, questions, total, loading, initializeFilters, load };
});
