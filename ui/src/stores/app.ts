import { computed, ref } from 'vue';
import { defineStore } from 'pinia';
import { BackendApi, toErrorMessage } from '@/shared/api';
import type {
  AppInitializeResultApi,
  QuestionTypeApi,
  SaveQuestionTypeRequestApi,
  SubjectApi,
  TagApi,
  TaxonomyOrderItemApi,
} from '@/shared/api';

export const BUILD_APP_VERSION = '0.1.77';

export const useAppStore = defineStore('app', () => {
  const loading = ref(true);
  const initialized = ref(false);
  const databaseHealthy = ref(true);
  const dataRoot = ref('');
  const appVersion = ref(BUILD_APP_VERSION);
  const pendingDraftCount = ref(0);
  const subjects = ref<SubjectApi[]>([]);
  const tags = ref<TagApi[]>([]);
  const questionTypes = ref<QuestionTypeApi[]>([]);
  const error = ref<string | null>(null);

  // Answers may arrive out of order: only the newest snapshot request may apply its answer.
  let latestRequest = 0;
  const takeRequestNumber = () => ++latestRequest;
  const isNewest = (request: number) => request === latestRequest;
  const settle = (request: number) => {
    if (isNewest(request)) loading.value = false;
  };

  const questionCount = computed(() => subjects.value.reduce((sum, subject) => sum + subject.questionCount, 0));

  function applyInitializeResult(result: AppInitializeResultApi): void {
    initialized.value = result.initialized;
    databaseHealthy.value = result.databaseHealthy;
    dataRoot.value = result.dataRoot;
    appVersion.value = result.appVersion;
    pendingDraftCount.value = result.pendingDraftCount;
    subjects.value = result.subjects;
    tags.value = result.tags;
    questionTypes.value = result.questionTypes;
    error.value = result.databaseError ?? null;
  }

  async function initialize(): Promise<void> {
    const request = takeRequestNumber();
    loading.value = true;
    error.value = null;
    try {
      const result = await BackendApi.initialize();
      if (isNewest(request)) applyInitializeResult(result);
    } catch (failure) {
      if (isNewest(request)) {
        databaseHealthy.value = false;
        error.value = toErrorMessage(failure, '本地数据库加载失败');
      }
    } finally {
      settle(request);
    }
  }

  async function refreshTaxonomy(): Promise<boolean> {
    const request = takeRequestNumber();
    try {
      const result = await BackendApi.initialize();
      if (!isNewest(request)) return false;
      applyInitializeResult(result);
      return true;
    } catch {
      return false;
    } finally {
      settle(request);
    }
  }

  async function reloadSnapshot(): Promise<void> {
    const request = takeRequestNumber();
    try {
      const result = await BackendApi.initialize();
      if (isNewest(request)) applyInitializeResult(result);
    } finally {
      settle(request);
    }
  }

  async function retryDatabase(): Promise<void> {
    loading.value = true;
    error.value = null;
    try {
      await BackendApi.retryDatabaseInitialize();
    } catch (failure) {
      databaseHealthy.value = false;
      error.value = toErrorMessage(failure, '本地数据库重新加载失败');
      loading.value = false;
      return;
    }
    await initialize();
  }

  async function createInitialSubject(name: string): Promise<void> {
    await BackendApi.createInitialSubject(name);
    await reloadSnapshot();
  }

  // A failed command rejects before any reload; a failed reload rejects although the change is stored.
  async function changeThenReload<R>(command: () => Promise<R>): Promise<R> {
    const result = await command();
    await reloadSnapshot();
    return result;
  }

  return {
    loading,
    initialized,
    databaseHealthy,
    dataRoot,
    appVersion,
    pendingDraftCount,
    subjects,
    tags,
    questionTypes,
    error,
    questionCount,
    initialize,
    refreshTaxonomy,
    retryDatabase,
    createInitialSubject,
    createSubject: (name: string) => changeThenReload(() => BackendApi.createSubject(name)),
    updateSubject: async (id: string, name: string) => {
      await changeThenReload(() => BackendApi.updateSubject(id, name));
    },
    deleteSubject: async (id: string) => {
      await changeThenReload(() => BackendApi.deleteSubject(id));
    },
    createChapter: (subjectId: string, name: string) =>
      changeThenReload(() => BackendApi.createChapter(subjectId, name)),
    updateChapter: async (id: string, name: string) => {
      await changeThenReload(() => BackendApi.updateChapter(id, name));
    },
    deleteChapter: async (id: string) => {
      await changeThenReload(() => BackendApi.deleteChapter(id));
    },
    createTag: (name: string) => changeThenReload(() => BackendApi.createTag(name)),
    updateTag: async (id: string, name: string) => {
      await changeThenReload(() => BackendApi.updateTag(id, name));
    },
    deleteTag: async (id: string) => {
      await changeThenReload(() => BackendApi.deleteTag(id));
    },
    saveSubjectOrder: async (items: TaxonomyOrderItemApi[]) => {
      await changeThenReload(() => BackendApi.saveSubjectOrder(items));
    },
    saveChapterOrder: async (subjectId: string, items: TaxonomyOrderItemApi[]) => {
      await changeThenReload(() => BackendApi.saveChapterOrder(subjectId, items));
    },
    saveQuestionType: (request: SaveQuestionTypeRequestApi) =>
      changeThenReload(() => BackendApi.saveQuestionType(request)),
    deleteQuestionType: async (code: string) => {
      await changeThenReload(() => BackendApi.deleteQuestionType(code));
    },
    saveQuestionTypeOrder: async (items: TaxonomyOrderItemApi[]) => {
      await changeThenReload(() => BackendApi.saveQuestionTypeOrder(items));
    },
  };
});

export type AppStore = ReturnType<typeof useAppStore>;
