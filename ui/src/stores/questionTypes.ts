import { computed } from 'vue';
import { defineStore } from 'pinia';
import { BackendApi, type SaveQuestionTypeRequestApi, type TaxonomyOrderItemApi } from '@/shared/api';
import { snapshotChanges, useAppStore } from './app';

/** The question-type catalogue: its part of the snapshot and its commands. */
export const useQuestionTypesStore = defineStore('questionTypes', () => {
  const app = useAppStore();
  const questionTypes = computed(() => app.lists.questionTypes);

  const { answered, done } = snapshotChanges(app);

  return {
    questionTypes,
    saveQuestionType: (request: SaveQuestionTypeRequestApi) => answered(() => BackendApi.saveQuestionType(request)),
    deleteQuestionType: (code: string) => done(() => BackendApi.deleteQuestionType(code)),
    saveQuestionTypeOrder: (items: TaxonomyOrderItemApi[]) => done(() => BackendApi.saveQuestionTypeOrder(items)),
  };
});
