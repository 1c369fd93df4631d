import { ref } from 'vue';
import type { QuestionDuplicateScanRequestApi, QuestionDuplicateScanResultApi } from '@/shared/api';
import {
  chooseTab,
  recomputeKeepers,
  scanFailureText,
  type DuplicateScope,
  type DuplicateTab,
} from './duplicateCheckRules';

export interface DuplicateScanClient {
  scanQuestionDuplicates(request: QuestionDuplicateScanRequestApi): Promise<QuestionDuplicateScanResultApi>;
}

/** The page's scan state. Only the latest scan may change it; older answers are dropped. */
export function useDuplicateScan(client: DuplicateScanClient, beforeScan: (scope: DuplicateScope) => void = () => {}) {
  const scanning = ref(false);
  const errorText = ref('');
  const result = ref<QuestionDuplicateScanResultApi | null>(null);
  const activeTab = ref<DuplicateTab>('exact');
  const keepers = ref<Record<string, string>>({});
  let requestNumber = 0;

  async function scan(scope: DuplicateScope): Promise<void> {
    const mine = ++requestNumber;
    result.value = null;
    errorText.value = '';
    if (!scope.valid || !scope.subjectId) {
      scanning.value = false;
      errorText.value = '要检查的学科或章节已经不存在，请在左侧重新选择。';
      return;
    }
    beforeScan(scope);
    scanning.value = true;
    const request: QuestionDuplicateScanRequestApi = scope.chapterId
      ? { subjectId: scope.subjectId, chapterId: scope.chapterId }
      : { subjectId: scope.subjectId };
    try {
      const answer = await client.scanQuestionDuplicates(request);
      if (mine !== requestNumber) return;
      result.value = answer;
      keepers.value = recomputeKeepers(answer, keepers.value);
      activeTab.value = chooseTab(activeTab.value, answer);
    } catch (failure) {
      if (mine !== requestNumber) return;
      errorText.value = scanFailureText(failure);
    } finally {
      if (mine === requestNumber) scanning.value = false;
    }
  }

  /** Drops the running scan's answer; the core finishes it unseen. */
  function cancel(): void {
    ++requestNumber;
    scanning.value = false;
  }

  return { scanning, errorText, result, activeTab, keepers, scan, cancel };
}
