// The rules of the export views, apart from their markup: content modes, which templates can
// serve an export, the suggested file names, what a paper holds that Word cannot take, sizes.
import type { ContentSlot, ExportContentMode, QuestionApi, RichContentApi } from './api/types';
import { formatLocalDate } from './dates';
import { requiredAnchors, templateUsability, type TemplateUsabilityInput } from './templateUsability';

export { requiredAnchors, templateUsability };
export type { TemplateUsability, TemplateUsabilityInput } from './templateUsability';

export interface ContentModeOption {
  value: ExportContentMode;
  label: string;
  description: string;
}

export const CONTENT_MODES: readonly ContentModeOption[] = [
  { value: 'paper_only', label: '仅试卷', description: '输出题目和选项，不输出答案与解析。' },
  { value: 'answers_only', label: '仅答案', description: '只输出题号和答案，适合单独制作答案页。' },
  { value: 'paper_and_answers', label: '试卷 + 答案', description: '先输出试卷，再输出答案。' },
  { value: 'paper_answers_explanations', label: '试卷 + 答案 + 解析', description: '输出试卷、答案以及题目解析。' },
];

export function contentModeLabel(mode: string): string {
  return CONTENT_MODES.find((option) => option.value === mode)?.label ?? mode;
}

/** The content slots an export in the mode writes. */
export function countedSlots(mode: string): readonly ContentSlot[] {
  if (mode === 'answers_only') return ['answer'];
  if (mode === 'paper_and_answers') return ['stem', 'option', 'answer'];
  if (mode === 'paper_answers_explanations') return ['stem', 'option', 'answer', 'explanation'];
  return ['stem', 'option'];
}

// ---- file names --------------------------------------------------------------------------------

const FORBIDDEN_CHARACTERS = /[<>:"/\\|?*\u0000-\u001f]/g;
const DEVICE_NAMES = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;

function cleanFileName(text: string): string {
  return text
    .normalize('NFKC')
    .replace(FORBIDDEN_CHARACTERS, '_')
    .replace(/\s+/gu, ' ')
    .trim()
    .replace(/[ .]+$/u, '');
}

/** The name the save window proposes for a paper: the pattern filled, cleaned, at most 180 characters. */
export function suggestedPaperFileName(title: string, pattern: string, today: Date = new Date()): string {
  const titlePart = cleanFileName(title) || '未命名试卷';
  const datePart = formatLocalDate(today);
  const filled = (pattern || '{title}_{date}')
    .replaceAll('{title}', titlePart)
    .replaceAll('{date}', datePart)
    .replace(/\.docx$/i, '');
  let name = cleanFileName(filled) || `${titlePart}_${datePart}`;
  name =
    [...name]
      .slice(0, 180)
      .join('')
      .replace(/[ .]+$/u, '') || '试卷';
  const stem = name.replace(/\.[^.]*$/u, '');
  if (DEVICE_NAMES.test(name) || DEVICE_NAMES.test(stem)) name = `_${name}`;
  return `${name}.docx`;
}

/** "RAdadu_2024-03-05.xlsx": the bank export's proposed name. */
export function suggestedBankFileName(format: 'docx' | 'xlsx', today: Date = new Date()): string {
  return `RAdadu_${formatLocalDate(today)}.${format}`;
}

// ---- content summary -------------------------------------------------------------------------

export interface ExportContentSummary {
  managedImageReferenceCount: number;
  sourceOoxmlFragmentCount: number;
  inlineImageCount: number;
  tableCount: number;
  mathNodeCount: number;
  unresolvedImageNodeCount: number;
  malformedMathNodeCount: number;
  complexHtmlFragmentCount: number;
  hasUnsupportedContent: boolean;
}

const UNSUPPORTED_MARKUP = [
  '<math',
  '<svg',
  '<canvas',
  '<video',
  '<audio',
  '<iframe',
  '<object',
  '<embed',
  'katex',
  'mathquill',
];

function attribute(tag: string, name: string): string | null {
  const match = new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s>]+))`, 'i').exec(tag);
  return match ? (match[1] ?? match[2] ?? match[3] ?? '') : null;
}

function hasClass(tag: string, name: string): boolean {
  return (attribute(tag, 'class') ?? '').split(/\s+/).includes(name);
}

interface HtmlFindings {
  images: number;
  tables: number;
  math: number;
  unresolvedImages: number;
  malformedMath: number;
  unsupported: boolean;
}

function examineHtml(html: string): HtmlFindings {
  const images = html.match(/<img\b[^>]*>/gi) ?? [];
  const unresolvedImages = images.filter((tag) => !(attribute(tag, 'data-resource-id') ?? '').trim()).length;
  const mathNodes = (html.match(/<(?:span|div)\b[^>]*>/gi) ?? []).filter(
    (tag) => hasClass(tag, 'math-node') || attribute(tag, 'data-latex') !== null,
  );
  const malformedMath = mathNodes.filter((tag) => !(attribute(tag, 'data-latex') ?? '').trim()).length;
  const mergedRows = (html.match(/<t[dh]\b[^>]*>/gi) ?? []).some((tag) => Number(attribute(tag, 'rowspan') ?? 1) >= 2);
  const lower = html.toLowerCase();
  const foreign = UNSUPPORTED_MARKUP.some((marker) => lower.includes(marker)) || /\ssrc\s*=\s*["']data:/i.test(html);
  return {
    images: images.length,
    tables: (html.match(/<table\b/gi) ?? []).length,
    math: mathNodes.length,
    unresolvedImages,
    malformedMath,
    unsupported: unresolvedImages > 0 || malformedMath > 0 || mergedRows || foreign,
  };
}

function slotContents(question: QuestionApi, slot: ContentSlot): RichContentApi[] {
  if (slot === 'stem') return [question.stem];
  if (slot === 'option') return question.options.map((option) => option.content);
  return [slot === 'answer' ? question.answer : question.explanation];
}

/** What the paper's counted slots hold, and whether anything in them blocks a Word export. */
export function exportContentSummary(
  items: ReadonlyArray<{ snapshot: QuestionApi }>,
  mode: string,
): ExportContentSummary {
  const slots = countedSlots(mode);
  const summary: ExportContentSummary = {
    managedImageReferenceCount: 0,
    sourceOoxmlFragmentCount: 0,
    inlineImageCount: 0,
    tableCount: 0,
    mathNodeCount: 0,
    unresolvedImageNodeCount: 0,
    malformedMathNodeCount: 0,
    complexHtmlFragmentCount: 0,
    hasUnsupportedContent: false,
  };
  for (const { snapshot } of items) {
    summary.managedImageReferenceCount += (snapshot.resourceRefs ?? []).filter((ref) =>
      slots.includes(ref.contentSlot),
    ).length;
    for (const slot of slots) {
      for (const content of slotContents(snapshot, slot)) {
        if ((content.sourceOoxml ?? '').trim()) summary.sourceOoxmlFragmentCount += 1;
        const found = examineHtml(content.html ?? '');
        summary.inlineImageCount += found.images;
        summary.tableCount += found.tables;
        summary.mathNodeCount += found.math;
        summary.unresolvedImageNodeCount += found.unresolvedImages;
        summary.malformedMathNodeCount += found.malformedMath;
        if (found.unsupported) summary.complexHtmlFragmentCount += 1;
      }
    }
  }
  summary.hasUnsupportedContent = summary.sourceOoxmlFragmentCount > 0 || summary.complexHtmlFragmentCount > 0;
  return summary;
}

/** The warning lines of a summary with unsupported content, the non-zero ones only. */
export function unsupportedContentLines(summary: ExportContentSummary): string[] {
  const lines: Array<[number, string]> = [
    [summary.sourceOoxmlFragmentCount, `Word OOXML 公式片段 ${summary.sourceOoxmlFragmentCount} 个`],
    [summary.unresolvedImageNodeCount, `没有受管资源 ID 的图片 ${summary.unresolvedImageNodeCount} 个`],
    [summary.malformedMathNodeCount, `缺少公式内容的节点 ${summary.malformedMathNodeCount} 个`],
    [summary.complexHtmlFragmentCount, `不受支持的嵌套表格、媒体或富文本片段 ${summary.complexHtmlFragmentCount} 处`],
  ];
  return lines.filter(([count]) => count > 0).map(([, line]) => line);
}

// ---- sizes and diagnostics --------------------------------------------------------------------

function validSize(bytes: unknown): bytes is number {
  return typeof bytes === 'number' && Number.isFinite(bytes) && bytes >= 0;
}

/** The paper dialog's size: B, KB with one decimal, MB with two. */
export function formatExportFileSize(bytes: unknown): string {
  if (!validSize(bytes)) return '后端未返回文件大小';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(2)} MB`;
}

/** The bank section's size: KB and MB with one decimal, GB with two. */
export function formatBankFileSize(bytes: unknown): string {
  if (!validSize(bytes)) return '未知大小';
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 * 1024 * 1024) return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
  return `${(bytes / 1024 / 1024 / 1024).toFixed(2)} GB`;
}

export function diagnosticSeverityLabel(severity: string): string {
  if (severity === 'error') return '错误';
  if (severity === 'warning') return '提醒';
  return '信息';
}

/**
 * The template an export starts with: the paper's own, else the settings' default, else the one
 * marked default, else the first usable one; only usable templates qualify.
 */
export function chooseExportTemplate<T extends TemplateUsabilityInput & { id: string; isDefault: boolean }>(
  templates: readonly T[],
  mode: ExportContentMode,
  preferredId: string | null | undefined,
  defaultId: string | null | undefined,
): string {
  const usable = templates.filter((template) => templateUsability(template, mode).usable);
  const byId = (id: string | null | undefined) => (id ? usable.find((template) => template.id === id) : undefined);
  return (byId(preferredId) ?? byId(defaultId) ?? usable.find((t) => t.isDefault) ?? usable[0])?.id ?? '';
}
