import { computed } from 'vue';
import { defineStore } from 'pinia';
import { BackendApi, type TaxonomyOrderItemApi } from '@/shared/api';
import { snapshotChanges, useAppStore } from './app';

/** Subjects with their chapters, and tags: their part of the snapshot and their commands. */
export const useTaxonomyStore = defineStore('taxonomy', () => {
  const app = useAppStore();
  const subjects = computed(() => app.lists.subjects);
  const tags = computed(() => app.lists.tags);
  const questionCount = computed(() => subjects.value.reduce((sum, subject) => sum + subject.questionCount, 0));

  const { answered, done } = snapshotChanges(app);

  return {
    subjects,
    tags,
    questionCount,
    createSubject: (name: string) => answered(() => BackendApi.createSubject(name)),
    updateSubject: (id: string, name: string) => done(() => BackendApi.updateSubject(id, name)),
    deleteSubject: (id: string) => done(() => BackendApi.deleteSubject(id)),
    createChapter: (subjectId: string, name: string) => answered(() => BackendApi.createChapter(subjectId, name)),
    updateChapter: (id: string, name: string) => done(() => BackendApi.updateChapter(id, name)),
    deleteChapter: (id: string) => done(() => BackendApi.deleteChapter(id)),
    createTag: (name: string) => answered(() => BackendApi.createTag(name)),
    updateTag: (id: string, name: string) => done(() => BackendApi.updateTag(id, name)),
    deleteTag: (id: string) => done(() => BackendApi.deleteTag(id)),
    saveSubjectOrder: (items: TaxonomyOrderItemApi[]) => done(() => BackendApi.saveSubjectOrder(items)),
    saveChapterOrder: (subjectId: string, items: TaxonomyOrderItemApi[]) =>
      done(() => BackendApi.saveChapterOrder(subjectId, items)),
  };
});
