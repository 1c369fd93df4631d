// 开始识别: the sheet is read under the active template, the teacher sees what was found, and the
// questions go on to the import review, which takes over from the sheet's own draft.
import { ref } from 'vue';
import { useRouter } from 'vue-router';
import { pickDefaultSubjectChapter } from '@/components/richText/richContent';
import { BackendApi } from '@/shared/api';
import { confirmAction, toast } from '@/shared/feedback';
import { useAppStore } from '@/stores/app';
import { useQuestionBankStore } from '@/stores/questionBank';
import { recognizeDocumentQuestions, type RecognitionResult } from './documentTemplateRecognition';
import { REVIEW_ROUTE, buildReviewDraftPayload, handOverToReview, reviewLimitProblem } from './handover';
import type { DocumentDraft } from './useDocumentDraft';
import type { EntrySheet } from './useEntrySheet';
import type { EntryTemplates } from './useEntryTemplates';

function countIssues(result: RecognitionResult) {
  const all = [...result.globalIssues, ...result.questions.flatMap((question) => question.issues)];
  const errors = all.filter((issue) => issue.severity === 'error').length;
  return { errors, warnings: all.length - errors };
}

export function useRecognitionHandover(
  sheet: EntrySheet,
  entry: EntryTemplates,
  draft: DocumentDraft,
  focusEditor: () => void,
) {
  const router = useRouter();
  const app = useAppStore();
  const bank = useQuestionBankStore();
  const { document, dirty, lastRecognition } = sheet;
  const handingOver = ref(false);

  async function startRecognition(): Promise<void> {
    if (handingOver.value || draft.unreadableDraft.value !== null) return;
    if (sheet.isBlank()) {
      toast.warning('当前纸张还是空白的，请先按照编辑区内的灰色模板提示手工输入题目内容。');
      focusEditor();
      return;
    }
    const result = recognizeDocumentQuestions(document.value, entry.activeTemplate.value.config);
    lastRecognition.value = result;
    if (result.questions.length === 0) {
      const first = result.globalIssues.find((issue) => issue.severity === 'error');
      toast.error(first?.message ?? '没有识别到题目，请检查模板标签。');
      return;
    }
    const tooMany = reviewLimitProblem(result.questions.length);
    if (tooMany) {
      toast.error(tooMany);
      return;
    }
    const { errors, warnings } = countIssues(result);
    const proceed = await confirmAction({
      title: '文档识别完成',
      message: `本次识别到 ${result.questions.length} 道题，包含 ${errors} 个必须校对的问题和 ${warnings} 个提示。是否进入与 Word 导入相同的识别结果审查页？`,
      type: errors > 0 ? 'warning' : 'success',
      confirmText: '进入识别结果审查',
      cancelText: '继续修改原文档',
      buttonsOnly: true,
    });
    if (!proceed) return;
    handingOver.value = true;
    try {
      if (!(await draft.save(false))) return;
      const filters = bank.filters;
      const place = pickDefaultSubjectChapter(app.lists.subjects, filters.subjectId, filters.chapterId);
      const payload = buildReviewDraftPayload(result, JSON.stringify(document.value), {
        subjectId: place.subject?.id ?? '',
        chapterId: place.chapter?.id ?? '',
      });
      await handOverToReview(payload, {
        getWordImportDraft: () => BackendApi.getWordImportDraft(),
        deleteWordImportDraft: () => BackendApi.deleteWordImportDraft(),
        saveWordImportDraft: (value) => BackendApi.saveWordImportDraft(value),
        confirmReplace: (sourceFileName) =>
          confirmAction({
            title: '替换现有导入审查草稿',
            message: `Word 导入中还有“${sourceFileName}”的未完成审查草稿。继续会删除那份草稿，并用当前文档的识别结果替换。`,
            type: 'warning',
            confirmText: '删除旧草稿并继续',
            cancelText: '返回继续编辑',
            buttonsOnly: true,
          }),
        discardDocumentDraft: draft.discardDraft,
        adjustPendingDraftCount: draft.adjustPendingDraftCount,
        clearDirty: () => {
          dirty.value = false;
        },
        openReview: () => router.push({ path: REVIEW_ROUTE.path, query: { ...REVIEW_ROUTE.query } }),
        warning: toast.warning,
        error: toast.error,
      });
    } finally {
      handingOver.value = false;
    }
  }

  return { handingOver, startRecognition };
}
