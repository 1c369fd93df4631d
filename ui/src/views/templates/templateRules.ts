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
// A part of the paper above its sections: 第I卷, 第Ⅱ卷, 第一部分, 第2部分.
const PART_HEADING = /^\s*第\s*([一二三四五六七八九十]+|\d+|[IVXⅠ-Ⅻ]+)\s*(卷|部分)/u;
const QUESTION = /^\s*\d+\s*[.、．)）]/u;
const SUB_QUESTION = /^\s*[（(]\s*\d+\s*[)）]/u;
const OPTION = /(^|\s)[A-HＡ-Ｈ]\s*[.、．)）]/u;
const ANSWER = /^\s*(参考答案|答案)[:：]?/u;
const EXPLANATION = /^\s*(题目解析|解析)[:：]?/u;
const SIGNATURE = /^\s*(命题人|审核人|制卷人|出卷人|阅卷人)[:：]/u;
// The heading of the notes a paper lists before its questions; its numbered items are no questions.
const NOTICE = /^\s*(注意事项|考生须知|考试须知|答题须知|答题要求|说明)\s*[:：]?/u;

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

const numberOf = (text: string) => Number(/\d+/u.exec(text)?.[0] ?? NaN);

/**
 * The notes of a paper: each notice heading (注意事项 and the like) and the numbered items after
 * it, numbered on from 1; they look like questions and are not.
 */
function noticeParagraphs(texts: TemplateParagraphApi[]): Set<number> {
  const notes = new Set<number>();
  let expected: number | null = null;
  for (const p of texts) {
    const notice = NOTICE.exec(p.text);
    if (notice) {
      // The heading may hold the first item itself: "注意事项：1．答题前…".
      const inline = QUESTION.exec(p.text.slice(notice[0].length));
      expected = inline ? numberOf(inline[0]) + 1 : 1;
      notes.add(p.index);
    } else if (expected !== null && QUESTION.test(p.text) && numberOf(p.text) === expected) {
      expected += 1;
      notes.add(p.index);
    } else if (QUESTION.test(p.text) || SECTION_HEADING.test(p.text) || PART_HEADING.test(p.text)) {
      expected = null;
    }
  }
  return notes;
}

type Suggestion = Pick<RegionChoice, 'questionsMode' | 'startIndex' | 'endIndex' | 'paragraphIndex' | 'samples'>;

const nothingSuggested = (): Suggestion => ({
  questionsMode: 'replace_range',
  startIndex: null,
  endIndex: null,
  paragraphIndex: null,
  samples: emptySamples(),
});

/**
 * The suggested range and samples over the paragraphs with text; both ends in one container.
 * The range starts at the first section heading: numbered notes above it are the template's own.
 * `found` says whether a heading or a question was there to start at.
 */
function suggestRange(paragraphs: TemplateParagraphApi[]): Suggestion & { found: boolean } {
  const texts = paragraphs.filter((p) => p.text.trim() !== '');
  if (texts.length === 0) return { ...nothingSuggested(), found: false };
  const heading = texts.find((p) => SECTION_HEADING.test(p.text) || PART_HEADING.test(p.text))?.index ?? null;
  const notes = noticeParagraphs(texts);
  const question = texts.find((p) => QUESTION.test(p.text) && !notes.has(p.index))?.index ?? null;
  const first = heading ?? question ?? firstMatching(texts, QUESTION) ?? texts[0].index;
  const unsigned = texts.filter((p) => !SIGNATURE.test(p.text));
  const last = unsigned.length > 0 ? unsigned[unsigned.length - 1].index : texts[texts.length - 1].index;
  const byIndex = (index: number) => texts.find((p) => p.index === index)!;
  const start = byIndex(first);
  const ends = sameContainer(texts, start, byIndex(Math.max(first, last))) ?? [start, start];
  const [startIndex, endIndex] = [ends[0].index, ends[1].index];
  // The samples are taken inside the range, where the dialog asks for them.
  const samples = samplesWithin(texts.filter((p) => p.index >= startIndex && p.index <= endIndex));
  if (samples.question === null) samples.question = startIndex;
  return { ...nothingSuggested(), startIndex, endIndex, samples, found: heading !== null || question !== null };
}

/**
 * The dialog's first choice. A template with its own questions anchor (whose paragraphs the
 * list leaves out) says where its questions go: sample questions after the anchor are replaced
 * from there on, else the questions stay where the anchor stands, after the paragraph before it.
 * A range never takes in the anchor, which the template keeps apart from its own text.
 */
export function suggestRegions(
  paragraphs: TemplateParagraphApi[],
  anchor: TemplateParagraphApi | null = null,
): Suggestion {
  if (!anchor) {
    const { found: _found, ...range } = suggestRange(paragraphs);
    return range;
  }
  const { found, ...after } = suggestRange(paragraphs.filter((p) => p.index > anchor.index));
  if (found) return after;
  const before = paragraphs.filter((p) => p.index < anchor.index && containerOf(p) === containerOf(anchor));
  const previous = before[before.length - 1];
  if (!previous) return nothingSuggested();
  return { ...nothingSuggested(), questionsMode: 'after_paragraph', paragraphIndex: previous.index };
}

// ---- what a range replaces -------------------------------------------------------------------

/** What the chosen range takes out of the template, and the template's own texts among it. */
export interface RegionReplaced {
  paragraphs: number;
  tables: number;
  textBoxes: number;
  /** Labels of what holds text that is no question: notes, part headings, score boxes. */
  ownTexts: string[];
}

const QUESTION_TEXT = [SECTION_HEADING, QUESTION, SUB_QUESTION, OPTION, ANSWER, EXPLANATION];
const isQuestionText = (text: string) => QUESTION_TEXT.some((pattern) => pattern.test(text));
const SCORE_BOX = /^(得分|评卷人|阅卷人|评分人|复核人|总分|题号|满分)$/u;

interface Block {
  kind: 'paragraph' | 'table' | 'textbox';
  members: TemplateParagraphApi[];
}

// The range cut into what it replaces: paragraphs of the range's own container, and runs of
// paragraphs of other containers (a table with its cells, or a text box's paragraphs).
function blocksOf(inRange: TemplateParagraphApi[]): Block[] {
  const own = containerOf(inRange[0]);
  const blocks: Block[] = [];
  for (const p of inRange) {
    const last = blocks[blocks.length - 1];
    if (containerOf(p) === own) blocks.push({ kind: 'paragraph', members: [p] });
    else if (last && last.kind !== 'paragraph') last.members.push(p);
    else blocks.push({ kind: 'textbox', members: [p] });
  }
  for (const block of blocks) if (block.members.some((p) => containerOf(p).startsWith('cell-'))) block.kind = 'table';
  return blocks;
}

function blockLabel(block: Block): string {
  if (block.kind === 'paragraph') return paragraphLabel(block.members[0]);
  const texts = block.members.map((p) => p.text.trim()).filter((text) => text !== '');
  const first = block.members[0].index + 1;
  const last = block.members[block.members.length - 1].index + 1;
  const where = first === last ? `第 ${first} 段` : `第 ${first}–${last} 段`;
  const shown = texts.join(' ');
  const cut = [...shown].length > 70 ? `${[...shown].slice(0, 70).join('')}…` : shown;
  return `${block.kind === 'table' ? '表格' : '文本框'}（${where}）· ${cut}`;
}

/**
 * What a range choice replaces. A text is the template's own when it stands between a heading
 * (or the range's start) and the first question after it, or is a score box's; what follows a
 * question is taken as part of it.
 */
export function regionReplaced(choice: RegionChoice, paragraphs: TemplateParagraphApi[]): RegionReplaced | null {
  const { startIndex, endIndex } = choice;
  if (choice.questionsMode !== 'replace_range' || startIndex === null || endIndex === null || startIndex > endIndex)
    return null;
  const inRange = paragraphs.filter((p) => p.index >= startIndex && p.index <= endIndex);
  if (inRange.length === 0) return null;
  const blocks = blocksOf(inRange);
  const notes = noticeParagraphs(inRange.filter((p) => p.text.trim() !== ''));
  const ownTexts: string[] = [];
  let questionSeen = false;
  for (const block of blocks) {
    const members = block.members.filter((p) => p.text.trim() !== '');
    if (members.length === 0) continue;
    const texts = members.map((p) => p.text.trim());
    if (texts.some((text) => SECTION_HEADING.test(text) || PART_HEADING.test(text))) questionSeen = false;
    const scoreBox = block.kind === 'table' && texts.some((text) => SCORE_BOX.test(text.replace(/\s+/gu, '')));
    const questions = members.filter((p) => !notes.has(p.index));
    const question = questions.some((p) => isQuestionText(p.text));
    if (scoreBox || (!question && !questionSeen)) ownTexts.push(blockLabel(block));
    if (questions.some((p) => QUESTION.test(p.text))) questionSeen = true;
  }
  const count = (kind: Block['kind']) => blocks.filter((block) => block.kind === kind).length;
  return { paragraphs: count('paragraph'), tables: count('table'), textBoxes: count('textbox'), ownTexts };
}

export const OWN_TEXTS_SHOWN = 8;

/** The dialog's sentence on what a range replaces. */
export function replacedSummary(replaced: RegionReplaced): string {
  const boxes = replaced.textBoxes > 0 ? `，另有 ${replaced.textBoxes} 个文本框` : '';
  return `所选区域将替换模板中的 ${replaced.paragraphs} 个段落和 ${replaced.tables} 个表格${boxes}。`;
}

export const OWN_TEXTS_NOTE =
  '其中以下内容不是试题样本，生成样卷模板后将不再保留；如需保留，请把开始段落移到它们之后：';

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
