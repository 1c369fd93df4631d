// The bank's questions the teacher picks from: searched by keyword, narrowed by type, subject and
// chapter, a page at a time. The list is read when the builder opens and after every change.
import { onMounted, ref, watch } from 'vue';
import { notifyFailure, toast } from '@/shared/feedback';
import type { useQuestionBankStore } from '@/stores/questionBank';
import type { TreeSelection } from '@/views/taxonomy/subjectTreeRules';

export function useCandidateQuestions(bank: ReturnType<typeof useQuestionBankStore>) {
  const keyword = ref('');

  async function reload(): Promise<void> {
    try {
      await bank.load();
    } catch (failure) {
      notifyFailure(toast, failure, '题目列表加载失败');
    }
  }

  onMounted(() => {
    bank.initializeFilters({ deleted: false, pageSize: 50 });
    void reload();
  });

  function applyKeyword(): void {
    bank.filters.keyword = keyword.value;
    bank.filters.page = 1;
    void reload();
  }

  watch(
    () => bank.filters.type,
    () => {
      bank.filters.page = 1;
      void reload();
    },
  );

  function onTree(selection: TreeSelection): void {
    bank.filters.subjectId = selection.subjectId ?? null;
    bank.filters.chapterId = selection.chapterId ?? null;
    bank.filters.page = 1;
    void reload();
  }

  function onPageSize(size: number): void {
    bank.filters.pageSize = size;
    bank.filters.page = 1;
    void reload();
  }

  function onPage(page: number): void {
    bank.filters.page = page;
    void reload();
  }

  return { keyword, applyKeyword, onTree, onPageSize, onPage };
}
