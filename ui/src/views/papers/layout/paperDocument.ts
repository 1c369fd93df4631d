// The parts of the layout document builder that need no editor: page options from a template's
// page or a chosen paper size, the numbering and naming rules of sections and options, and the
// formula elements with their stable ids. Pure functions only.
import { chineseNumeral } from '@/shared/numerals';
import type { PaperFormulaReference } from '../paperFormula';

export const PAPER_CANVAS_EDITOR_ID = 'kevrano-paper-canvas';
export const PAPER_CANVAS_EDITOR_VERSION = '0.9.137-kevrano.12';

export interface CanvasOptions {
  locale: string;
  defaultFont: string;
  defaultSize: number;
  width: number;
  height: number;
  scale: number;
  pageGap: number;
  margins: [number, number, number, number];
  defaultRowMargin: number;
  printPixelRatio: number;
  paperDirection?: 'vertical' | 'horizontal';
  pageMode?: string;
  columns?: { count: number; gap: number; separator: boolean };
  header?: { top: number; editable: boolean };
  footer?: { bottom: number; editable: boolean };
  pageNumber?: { disabled: boolean; format?: string; rowFlex?: string; font?: string; size?: number; bottom?: number };
}

export const DEFAULT_CANVAS_OPTIONS: Readonly<CanvasOptions> = Object.freeze({
  locale: 'zhCN',
  defaultFont: 'Microsoft YaHei',
  defaultSize: 16,
  width: 794,
  height: 1123,
  scale: 1,
  pageGap: 20,
  margins: [72, 72, 72, 72] as [number, number, number, number],
  defaultRowMargin: 1,
  printPixelRatio: 2,
});

export const PAGE_INNER_WIDTH = 650;

export interface TemplatePage {
  widthTwips: number;
  heightTwips: number;
  marginTopTwips: number;
  marginRightTwips: number;
  marginBottomTwips: number;
  marginLeftTwips: number;
  headerTwips: number;
  footerTwips: number;
  columnCount: number;
  columnGapTwips: number;
  columnSeparator: boolean;
}

export interface BaseStyle {
  font?: string;
  size?: number;
  rowMargin?: number;
}

const twipsToPx = (twips: number) => (twips * 96) / 1440;
const mmToPx = (mm: number) => (mm * 96) / 25.4;

/**
 * Editor options from the template's page (or none) and the paper's chosen size (or none).
 * `baseStyle` is the template's question style as read from its run properties.
 */
export function buildEditorOptions(
  template: { page: TemplatePage; pageNumberFormat?: string | null } | null,
  pageSetup: { widthMm: number; heightMm: number } | null,
  baseStyle: BaseStyle = {},
): CanvasOptions {
  const options: CanvasOptions = { ...DEFAULT_CANVAS_OPTIONS, margins: [...DEFAULT_CANVAS_OPTIONS.margins] };
  const setup = pageSetup
    ? { width: Math.round(mmToPx(pageSetup.widthMm)), height: Math.round(mmToPx(pageSetup.heightMm)) }
    : null;
  if (!template) {
    if (!setup) return options;
    options.width = Math.min(setup.width, setup.height);
    options.height = Math.max(setup.width, setup.height);
    if (setup.width > setup.height) options.paperDirection = 'horizontal';
    return options;
  }
  const page = template.page;
  let size = setup ?? {
    width: Math.round(twipsToPx(page.widthTwips)),
    height: Math.round(twipsToPx(page.heightTwips)),
  };
  const fits = (side: number) => side >= 300 && side <= 3000;
  if (!fits(size.width) || !fits(size.height)) size = { width: 794, height: 1123 };
  const horizontal = size.width > size.height;
  options.width = Math.min(size.width, size.height);
  options.height = Math.max(size.width, size.height);
  if (horizontal) options.paperDirection = 'horizontal';
  const laidWidth = horizontal ? options.height : options.width;
  const laidHeight = horizontal ? options.width : options.height;
  const margin = (twips: number, limit: number) =>
    Math.min(Math.max(0, Math.round(twipsToPx(twips))), Math.floor(0.4 * limit));
  const top = margin(page.marginTopTwips, laidHeight);
  const bottom = margin(page.marginBottomTwips, laidHeight);
  const left = margin(page.marginLeftTwips, laidWidth);
  const right = margin(page.marginRightTwips, laidWidth);
  options.margins = horizontal ? [left, top, right, bottom] : [top, right, bottom, left];
  if (page.columnCount > 1) {
    options.columns = {
      count: Math.min(8, Math.max(1, Math.round(page.columnCount))),
      gap: Math.max(0, Math.round(twipsToPx(page.columnGapTwips))),
      separator: page.columnSeparator,
    };
  }
  const headerTop = Math.max(0, Math.round(twipsToPx(page.headerTwips)));
  const footerBottom = Math.max(0, Math.round(twipsToPx(page.footerTwips)));
  options.header = { top: headerTop, editable: true };
  options.footer = { bottom: footerBottom, editable: true };
  options.pageNumber = template.pageNumberFormat
    ? {
        disabled: false,
        format: template.pageNumberFormat,
        rowFlex: 'center',
        font: baseStyle.font ?? DEFAULT_CANVAS_OPTIONS.defaultFont,
        size: Math.max(12, Math.round(0.8 * (baseStyle.size ?? 16))),
        bottom: Math.max(12, footerBottom),
      }
    : { disabled: true };
  if (baseStyle.font) options.defaultFont = baseStyle.font;
  if (baseStyle.size) options.defaultSize = baseStyle.size;
  if (baseStyle.rowMargin !== undefined) options.defaultRowMargin = baseStyle.rowMargin;
  return options;
}

const SECTION_NAMES: Record<string, string> = {
  single_choice: '选择题',
  multiple_choice: '多项选择题',
  fill_blank: '填空题',
  true_false: '判断题',
  short_answer: '简答题',
};

export function sectionName(code: string, typeNames: ReadonlyMap<string, string>): string {
  return SECTION_NAMES[code] ?? typeNames.get(code) ?? code;
}

export function sectionHeading(index: number, name: string, count: number): string {
  const blank = ' '.repeat(6);
  return `${chineseNumeral(index)}、${name}：本题共${count}个小题，每小题${blank}分。共${blank}分。\n`;
}

/** A for the first option, B for the second, … */
export function optionLetter(index: number): string {
  let n = index;
  let letters = '';
  do {
    letters = String.fromCharCode(65 + (n % 26)) + letters;
    n = Math.floor(n / 26) - 1;
  } while (n >= 0);
  return letters;
}

export const EMPTY_ANSWER = '（未填写）';

/** FNV-1a, 32 bits, over the UTF-16 code units of the text; 8 lower-case hex digits. */
export function fnv1a32Hex(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

export function normalizeLatex(latex: string): string {
  return latex.replace(/\\le(?![A-Za-z])/g, '\\leq').replace(/\\ge(?![A-Za-z])/g, '\\geq');
}

export interface FormulaElement {
  value: string;
  type: 'latex';
  id?: string;
  externalId?: string;
  extension?: PaperFormulaReference;
  imgToolDisabled: true;
  imgPreviewDisabled: true;
}

export function formulaElement(latex: string, reference: PaperFormulaReference | null): FormulaElement {
  const element: FormulaElement = {
    value: normalizeLatex(latex),
    type: 'latex',
    imgToolDisabled: true,
    imgPreviewDisabled: true,
  };
  if (reference) {
    const key = [
      reference.paperItemId,
      reference.contentSlot,
      reference.optionId ?? '',
      reference.nodeId ?? String(reference.ordinal),
    ].join('|');
    element.id = `paper-formula-${fnv1a32Hex(key)}`;
    element.externalId = `paper-formula:${reference.paperItemId}:${reference.contentSlot}:${reference.ordinal}`;
    element.extension = reference;
  }
  return element;
}
