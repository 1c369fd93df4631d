// Choosing a Word or Excel file and starting its offline recognition.
import { ref } from 'vue';
import type { QuestionTypeApi, SubjectApi, TagApi, WordImportDraftPayloadApi } from '@/shared/api';
import { BackendApi } from '@/shared/api';
import { toErrorMessage } from '@/shared/api/errors';
import { notifyFailure, toast } from '@/shared/feedback';
import { desktopWords } from '@/shared/edition';
import { EXCEL_PARSER_VERSION, WORD_PARSER_VERSION } from './importDraft';
import { excelLogLines, wordLogLines } from './importLog';
import type { ImportPageState } from './importPageState';
import { dropRefusal, fileNameOf, nameRefusal } from './fileChoice';
import { buildExcelReviewItems, buildWordReviewItems, reviewDefaults, type ReviewItem } from './reviewItems';

export interface ImportStartPage {
  types: () => readonly QuestionTypeApi[];
  subjects: () => readonly SubjectApi[];
  tags: () => readonly TagApi[];
  /** The page address's id under key, if it has one. */
  queryId(key: string): string | null;
  adjustPendingDraftCount(delta: number): void;
  reviewRecognised(list: ReviewItem[]): void;
}

export function useImportStart(state: ImportPageState, page: ImportStartPage) {
  const { step, source, session, counts, notice, busy, draftError, savedAt } = state;
  const sheets = ref<string[]>([]);
  const sheet = ref<string | null>(null);
  const path = ref<string | null>(null);
  const log = ref<string[]>([]);
  const failure = ref<string | null>(null);
  const inspecting = ref(false);
  const progress = ref(0);
  let generation = 0;
  let progressTimer: ReturnType<typeof setInterval> | null = null;
  let itemsTimer: ReturnType<typeof setTimeout> | null = null;

  function stopProgress(): void {
    if (progressTimer !== null) clearInterval(progressTimer);
    if (itemsTimer !== null) clearTimeout(itemsTimer);
    progressTimer = itemsTimer = null;
  }

  /** Drops a recognition still running, so that its result never reaches the page. */
  function abandon(): void {
    generation += 1;
    stopProgress();
  }

  function refuse(problem: { level: 'warning' | 'error'; text: string }): void {
    if (problem.level === 'warning') toast.warning(problem.text);
    else toast.error(problem.text);
  }

  function dropped(event: DragEvent): void {
    const file = event.dataTransfer?.files[0];
    if (file) refuse(dropRefusal(file.name, file.size));
  }

  async function choose(kind: 'docx' | 'xlsx'): Promise<void> {
    if (busy.value !== null || draftError.value !== null || inspecting.value) return;
    try {
      const chosen = kind === 'docx' ? await BackendApi.pickDocxFile() : await BackendApi.pickXlsxFile();
      if (!chosen) return;
      const problem = nameRefusal(fileNameOf(chosen), kind);
      if (problem) return refuse(problem);
      const name = fileNameOf(chosen);
      if (kind === 'xlsx') {
        inspecting.value = true;
        const inspection = await BackendApi.inspectExcelWorkbook(chosen).finally(() => (inspecting.value = false));
        sheets.value = inspection.sheetNames;
        sheet.value = inspection.defaultSheetName;
        source.value = { name: inspection.sourceFileName, size: inspection.sourceFileSize, kind };
      } else {
        sheets.value = [];
        sheet.value = null;
        source.value = { name, size: 0, kind };
      }
      path.value = chosen;
    } catch (error) {
      notifyFailure(toast, error, kind === 'xlsx' ? '无法读取 Excel文件' : '无法读取 Word文件');
    }
  }

  function takeSession(saved: WordImportDraftPayloadApi, autosavedAt: number, size: number): void {
    session.value = {
      id: saved.importSessionId,
      parserVersion:
        saved.parserVersion || (source.value?.kind === 'xlsx' ? EXCEL_PARSER_VERSION : WORD_PARSER_VERSION),
    };
    page.adjustPendingDraftCount(1);
    savedAt.value = autosavedAt;
    if (source.value) source.value.size = size;
  }

  async function start(): Promise<void> {
    if (!source.value || !path.value) {
      toast.warning(`没有取得可信的本地文件路径，已停止识别。请${desktopWords().throughFileChooser}重新选择。`);
      source.value = null;
      return;
    }
    const kind = source.value.kind;
    if (kind === 'xlsx' && !sheet.value) {
      toast.warning('请选择需要读取的 Excel 工作表。');
      return;
    }
    const run = ++generation;
    step.value = 1;
    failure.value = null;
    busy.value = 'recognising';
    log.value = [
      kind === 'docx' ? '正在验证 Open XML 文件结构与安全边界…' : '正在验证 Excel 文件结构、大小与安全边界…',
    ];
    progress.value = 6;
    stopProgress();
    progressTimer = setInterval(() => (progress.value = Math.min(progress.value + (kind === 'docx' ? 3 : 4), 88)), 350);
    const later = (delay: number, make: () => ReviewItem[]) => {
      itemsTimer = setTimeout(() => {
        itemsTimer = null;
        busy.value = null;
        if (run === generation && step.value === 1) page.reviewRecognised(make());
      }, delay);
    };
    const defaults = reviewDefaults(page.subjects(), page.queryId('subjectId'), page.queryId('chapterId'));
    try {
      if (kind === 'docx') {
        const result = await BackendApi.beginWordImport(path.value);
        if (run !== generation || step.value !== 1) return void (busy.value = null);
        stopProgress();
        progress.value = 100;
        takeSession(result.draft.payload, result.draft.autosavedAt, result.analysis.archiveBytes);
        log.value.push(...wordLogLines(result));
        later(250, () => {
          const list = buildWordReviewItems(result, page.types(), defaults);
          counts.value.recognized = list.recognizedCount;
          counts.value.omitted = list.omittedCount;
          notice.value = list.notice;
          return list.items;
        });
      } else {
        const result = await BackendApi.beginExcelImport(path.value, sheet.value);
        if (run !== generation || step.value !== 1) return void (busy.value = null);
        stopProgress();
        progress.value = 100;
        takeSession(result.draft.payload, result.draft.autosavedAt, result.analysis.sourceFileSize);
        const analysis = result.analysis;
        log.value.push(...excelLogLines(analysis));
        later(180, () => {
          const list = buildExcelReviewItems(analysis, page.types(), page.subjects(), page.tags(), defaults);
          counts.value.recognized = list.recognizedCount;
          counts.value.omitted = list.omittedCount;
          notice.value = list.notice;
          return list.items;
        });
      }
    } catch (error) {
      stopProgress();
      busy.value = null;
      failure.value = toErrorMessage(error, kind === 'docx' ? 'Word 文档分析或图片资源登记失败' : 'Excel 题库分析失败');
      log.value.push(`错误：${failure.value}`);
    }
  }

  return { sheets, sheet, path, log, failure, inspecting, progress, dropped, choose, start, abandon };
}
