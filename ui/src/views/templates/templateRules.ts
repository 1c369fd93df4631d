// The templates view's rules: status labels, sizes and times, the region dialog's suggestion,
// its checks and the request it sends. Pure; the view and the dialog only wire them.
import type {
  ConfigureTemplateRegionsRequestApi,
  DocxDiagnosticApi,
  TemplateImportResultApi,
  TemplateParagraphApi,
  TemplateRegionMode,
  WordTemplateApi,
} from '@/shared/api';
import { formatDateTime } from '@/shared/dates';
import { templateUsability } from '@/shared/templateUsability';

export type StatusType = 'danger' | 'warning' | 'success';
export interface TemplateStatus {
  label: string;
  type: StatusType;
}

export const BROWSER_FILE_WARNING =
  '浏览器只能查看模板管理界面，不能选择、复制或删除电脑中的模板文件。请在 Windows 桌面版中执行。';
export const FALLBACK_FAILURE = '操作没有完成，请稍后重试。';
export const IMPORT_REFUSED_FALLBACK = '该文件未通过安全性或格式检查，未保存到模板库。';

export function isUsable(template: WordTemplateApi): boolean {
  return templateUsability(template, 'paper_only').usable;
}

export function templateStatus(template: WordTemplateApi): TemplateStatus {
  if (!template.fileAvailable) return { label: '文件不可用', type: 'danger' };
  if (template.analysisStatus === 'failed') return { label: '分析失败', type: 'danger' };
  if (template.packageKind !== 'document') return { label: '需要转换为 .docx', type: 'warning' };
  if (!isUsable(template) || template.analysisStatus === 'needs_configuration')
    return { label: '需要配置替换区域', type: 'warning' };
  if (template.analysisStatus === 'warning') return { label: '分析有警告', type: 'warning' };
  return { label: '分析完成', type: 'success' };
}

export function formatTemplateSize(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes) || bytes < 0) return '未知大小';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function formatTemplateTime(ms: number | null | undefined): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return '未知时间';
  return formatDateTime(ms);
}

/** The last path segment of a picked file, for the analyzing screen. */
export function pickedFileName(path: string): string {
  const segment = path.split(/[\\/]/).pop() ?? '';
  return segment || 'Word 模板.docx';
}

export function isDocxPath(path: string): boolean {
  return path.trim().toLowerCase().endsWith('.docx');
}

export function analyzingStage(progress: number): string {
  if (progress < 45) return '正在读取并限制文件大小…';
  if (progress < 80) return '正在检查 Word 包结构与安全性…';
  return '正在识别可替换锚点…';
}

export const PROGRESS_START = 12;
export const PROGRESS_STEP = 4;
export const PROGRESS_CEILING = 88;
export const PROGRESS_INTERVAL_MS = 280;

export function nextProgress(progress: number): number {
  return Math.min(PROGRESS_CEILING, progress + PROGRESS_STEP);
}

/** Why a refused import was refused: the first error, else the first finding. */
export function importRefusalMessage(result: TemplateImportResultApi): string {
  const diagnostics: DocxDiagnosticApi[] = result.diagnostics ?? [];
  const first = diagnostics.find((d) => d.severity === 'error') ?? diagnostics[0];
  return first?.message || IMPORT_REFUSED_FALLBACK;
}

export function importedMessage(template: WordTemplateApi): string {
  if (!isUsable(template)) return '模板已安全导入，请选择试题内容在 Word 中的放置位置。';
  return templateStatus(template).label === '分析有警告'
    ? '模板已导入，请查看分析警告。'
    : '模板已导入并由软件统一管理。';
}

// ---- the region dialog ---------------------------------------------------------------------

export interface StyleSamples {
  sectionHeading: number | null;
  question: number | null;
  option: number | null;
  answer: number | null;
  explanation: number | null;
}

export interface RegionChoice {
  questionsMode: TemplateRegionMode;
  startIndex: number | null;
  endIndex: number | null;
  paragraphIndex: number | null;
  samples: StyleSamples;
  titleEnabled: boolean;
  titleMode: 'replace_paragraph' | 'after_paragraph';
  titleIndex: number | null;
}

export function emptySamples(): StyleSamples {
  return { sectionHeading: null, question: null, option: null, answer: null, explanation: null };
}

export function initialChoice(): RegionChoice {
  return {
    questionsMode: 'replace_range',
    startIndex: null,
    endIndex: null,
    paragraphIndex: null,
    samples: emptySamples(),
    titleEnabled: false,
    titleMode: 'replace_paragraph',
    titleIndex: null,
  };
}

const SECTION_HEADING = /^\s*[一二三四五六七八九十百]+[、.．]/u;
const QUESTION = /^\s*\d+\s*[.、．)）]/u;
const OPTION = /(^|\s)[A-HＡ-Ｈ]\s*[.、．)）]/u;
const ANSWER = /^\s*(参考答案|答案)[:：]?/u;
const EXPLANATION = /^\s*(题目解析|解析)[:：]?/u;
const SIGNATURE = /^\s*(命题人|审核人|制卷人|出卷人|阅卷人)[:：]/u;

function firstMatching(paragraphs: TemplateParagraphApi[], pattern: RegExp): number | null {
  return paragraphs.find((p) => pattern.test(p.text))?.index ?? null;
}

const containerOf = (paragraph: TemplateParagraphApi | undefined) => paragraph?.container ?? 'body';

function samplesWithin(texts: TemplateParagraphApi[]): StyleSamples {
  return {
    sectionHeading: firstMatching(texts, SECTION_HEADING),
    question: firstMatching(texts, QUESTION),
    option: firstMatching(texts, OPTION),
    answer: firstMatching(texts, ANSWER),
    explanation: firstMatching(texts, EXPLANATION),
  };
}

/**
 * The two ends moved into one container: a range spliced out from a table cell to the body
 * would cut the table. The end's container is kept when it is the body, else the start's; the
 * other end moves towards it. Null when no paragraph of that container lies between them.
 */
function sameContainer(
  texts: TemplateParagraphApi[],
  start: TemplateParagraphApi,
  end: TemplateParagraphApi,
): [TemplateParagraphApi, TemplateParagraphApi] | null {
  if (containerOf(start) === containerOf(end)) return [start, end];
  const between = texts.filter((p) => p.index >= start.index && p.index <= end.index);
  const moveStart = () => {
    const found = between.find((p) => containerOf(p) === containerOf(end));
    return found ? ([found, end] as [TemplateParagraphApi, TemplateParagraphApi]) : null;
  };
  const moveEnd = () => {
    const found = [...between].reverse().find((p) => containerOf(p) === containerOf(start));
    return found ? ([start, found] as [TemplateParagraphApi, TemplateParagraphApi]) : null;
  };
  if (containerOf(end) === 'body') return moveStart() ?? moveEnd();
  return containerOf(start) === 'body' ? (moveEnd() ?? moveStart()) : (moveStart() ?? moveEnd());
}

/** The suggested range and samples over the paragraphs with text; both ends in one container. */
export function suggestRegions(
  paragraphs: TemplateParagraphApi[],
): Pick<RegionChoice, 'startIndex' | 'endIndex' | 'samples'> {
  const texts = paragraphs.filter((p) => p.text.trim() !== '');
  if (texts.length === 0) return { startIndex: null, endIndex: null, samples: emptySamples() };
  const found = samplesWithin(texts);
  const heads = [found.sectionHeading, found.question].filter((i): i is number => i !== null);
  const first = heads.length > 0 ? Math.min(...heads) : texts[0].index;
  const unsigned = texts.filter((p) => !SIGNATURE.test(p.text));
  const last = unsigned.length > 0 ? unsigned[unsigned.length - 1].index : texts[texts.length - 1].index;
  const byIndex = (index: number) => texts.find((p) => p.index === index)!;
  const start = byIndex(first);
  const ends = sameContainer(texts, start, byIndex(Math.max(first, last))) ?? [start, start];
  const [startIndex, endIndex] = [ends[0].index, ends[1].index];
  // The samples are taken inside the range, where the dialog asks for them.
  const samples = samplesWithin(texts.filter((p) => p.index >= startIndex && p.index <= endIndex));
  if (samples.question === null) samples.question = startIndex;
  return { startIndex, endIndex, samples };
}

/** The first paragraph with text, else the first paragraph: the preselected title. */
export function suggestTitle(paragraphs: TemplateParagraphApi[]): number | null {
  return (paragraphs.find((p) => p.text.trim() !== '') ?? paragraphs[0])?.index ?? null;
}

export function paragraphLabel(paragraph: TemplateParagraphApi): string {
  const text = paragraph.text.trim();
  const shown = text === '' ? '（空白段落）' : [...text].length > 70 ? `${[...text].slice(0, 70).join('')}…` : text;
  return `第 ${paragraph.index + 1} 段 · ${shown}`;
}

export const CROSSES_TABLE =
  '起止段落不能跨越表格：开始段落和结束段落不在同一个表格单元格内。请把两者都选在表格之外的正文中，或都选在同一个表格单元格内。';

/** The first check of a range choice that fails, or ''; `paragraphs` tell where each end lies. */
export function rangeCheck(choice: RegionChoice, paragraphs: TemplateParagraphApi[] = []): string {
  if (choice.questionsMode !== 'replace_range') return '';
  if (choice.startIndex === null || choice.endIndex === null) return '请选择原试题区域的开始段落和结束段落。';
  if (choice.startIndex > choice.endIndex) return '试题开始段落不能排在结束段落之后。';
  const at = (index: number) => paragraphs.find((p) => p.index === index);
  if (containerOf(at(choice.startIndex)) !== containerOf(at(choice.endIndex))) return CROSSES_TABLE;
  if (choice.samples.question === null) return '请指定一个“题号和题干”格式样本。';
  const outside = Object.values(choice.samples).some(
    (index) => index !== null && (index < choice.startIndex! || index > choice.endIndex!),
  );
  return outside ? '格式样本必须位于选定的原试题区域内。' : '';
}

export const TITLE_CONFLICT = ' 标题区域和题目区域不能使用完全相同的插入位置，请调整其中一个。 ';

export function titleConflicts(choice: RegionChoice): boolean {
  if (!choice.titleEnabled || choice.titleIndex === null) return false;
  if (choice.questionsMode === 'replace_range')
    return (
      choice.startIndex !== null &&
      choice.endIndex !== null &&
      choice.titleIndex >= choice.startIndex &&
      choice.titleIndex <= choice.endIndex
    );
  return choice.titleMode === choice.questionsMode && choice.titleIndex === choice.paragraphIndex;
}

export function canSaveRegions(
  choice: RegionChoice,
  loaded: boolean,
  busy: boolean,
  paragraphs: TemplateParagraphApi[] = [],
): boolean {
  if (!loaded || busy) return false;
  if (choice.questionsMode === 'replace_range' && choice.startIndex === null) return false;
  if (
    (choice.questionsMode === 'replace_paragraph' || choice.questionsMode === 'after_paragraph') &&
    choice.paragraphIndex === null
  )
    return false;
  if (rangeCheck(choice, paragraphs) !== '') return false;
  if (choice.titleEnabled && choice.titleIndex === null) return false;
  return !titleConflicts(choice);
}

export function buildRegionRequest(
  templateId: string,
  baseRowVersion: number,
  choice: RegionChoice,
): ConfigureTemplateRegionsRequestApi {
  const mode = choice.questionsMode;
  const request: ConfigureTemplateRegionsRequestApi = {
    templateId,
    baseRowVersion,
    questions:
      mode === 'document_end'
        ? { mode }
        : mode === 'replace_range'
          ? { mode, paragraphIndex: choice.startIndex!, endParagraphIndex: choice.endIndex! }
          : { mode, paragraphIndex: choice.paragraphIndex! },
    title:
      choice.titleEnabled && choice.titleIndex !== null
        ? { mode: choice.titleMode, paragraphIndex: choice.titleIndex }
        : null,
  };
  if (mode === 'replace_range') {
    const s = choice.samples;
    const samples: NonNullable<ConfigureTemplateRegionsRequestApi['styleSamples']> = {};
    if (s.sectionHeading !== null) samples.sectionHeadingParagraphIndex = s.sectionHeading;
    if (s.question !== null) samples.questionParagraphIndex = s.question;
    if (s.option !== null) samples.optionParagraphIndex = s.option;
    if (s.answer !== null) samples.answerParagraphIndex = s.answer;
    if (s.explanation !== null) samples.explanationParagraphIndex = s.explanation;
    request.styleSamples = samples;
  }
  return request;
}
