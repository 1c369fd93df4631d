// The layout editor's rules that need no editor: counting, finding a formula, fitting the page,
// paper sizes and presets, the failure diagnostic. Pure functions, so the component stays thin.
import { isPaperFormulaReference, type PaperFormulaReference } from '../paperFormula';
import type { CanvasDocument, CanvasElement } from './paperDocument';

export const LARGE_PAPER_ITEMS = 100;

export const CANVAS_FONTS = ['宋体', '黑体', '仿宋', '楷体', '微软雅黑', 'Microsoft YaHei', 'Arial', 'Times New Roman'];
export const CANVAS_SIZES: readonly { label: string; px: number }[] = [
  { label: '初号', px: 56 },
  { label: '小初', px: 48 },
  { label: '一号', px: 35 },
  { label: '小一', px: 32 },
  { label: '二号', px: 29 },
  { label: '小二', px: 24 },
  { label: '三号', px: 21 },
  { label: '小三', px: 20 },
  { label: '四号', px: 19 },
  { label: '小四', px: 16 },
  { label: '五号', px: 14 },
  { label: '小五', px: 12 },
];

export type PaperPreset = 'a3' | 'a4' | 'a5' | 'b4' | 'b5' | 'custom';
export const PAPER_PRESETS: readonly { id: PaperPreset; label: string; mm?: [number, number] }[] = [
  { id: 'a3', label: 'A3（297 × 420 毫米）', mm: [297, 420] },
  { id: 'a4', label: 'A4（210 × 297 毫米）', mm: [210, 297] },
  { id: 'a5', label: 'A5（148 × 210 毫米）', mm: [148, 210] },
  { id: 'b4', label: 'B4（257 × 364 毫米）', mm: [257, 364] },
  { id: 'b5', label: 'B5（176 × 250 毫米）', mm: [176, 250] },
  { id: 'custom', label: '自定义' },
];

/** Every element of a document part, nested lists, table cells and controls included. */
export function* walkElements(elements: readonly CanvasElement[]): Generator<CanvasElement> {
  for (const element of elements) {
    yield element;
    if (element.valueList) yield* walkElements(element.valueList);
    for (const row of element.trList ?? []) for (const cell of row.tdList) yield* walkElements(cell.value);
    if (element.control?.value) yield* walkElements(element.control.value);
  }
}

const parts = (document: CanvasDocument) => [document.header ?? [], document.main, document.footer ?? []];

/** Characters without white space, in code points, over every text value. */
export function countCharacters(document: CanvasDocument): number {
  let count = 0;
  for (const part of parts(document)) {
    for (const element of walkElements(part)) {
      if (element.type && element.type !== 'text') continue;
      for (const character of element.value) if (!/\s/u.test(character)) count += 1;
    }
  }
  return count;
}

const two = (value: number) => Math.round(value * 100) / 100;

/** The formula element of the document that a reference points at. */
export function findFormula(document: CanvasDocument, reference: PaperFormulaReference): CanvasElement | null {
  for (const part of parts(document)) {
    for (const element of walkElements(part)) {
      if (!isPaperFormulaReference(element.extension)) continue;
      if (element.type !== 'latex' && element.type !== 'image') continue;
      const own = element.extension;
      if (
        own.paperItemId === reference.paperItemId &&
        own.contentSlot === reference.contentSlot &&
        (own.optionId ?? null) === (reference.optionId ?? null) &&
        own.ordinal === reference.ordinal
      ) {
        return element;
      }
    }
  }
  return null;
}

/** The code and text shown when an editor cannot be created. */
export function canvasDiagnostic(failure: unknown): string {
  // A DOMException is not an Error everywhere; its name says what went wrong all the same.
  const named = typeof failure === 'object' && failure !== null && typeof (failure as Error).name === 'string';
  const error = named ? (failure as Error) : new Error(String(failure));
  const code =
    error.name === 'SecurityError'
      ? 'CANVAS_WORKER_BLOCKED'
      : error.name === 'DataCloneError'
        ? 'CANVAS_DATA_CLONE_FAILED'
        : 'CANVAS_INIT_FAILED';
  const detail = `${error.name}: ${error.message}`.replace(/\s+/g, ' ').trim().slice(0, 240);
  return detail ? `${code} · ${detail}` : code;
}

/** The zoom that fits the page into the scrolling area. */
export function fitScale(
  area: { width: number; height: number },
  page: { width: number; height: number; horizontal: boolean },
  mode: 'page' | 'width',
  large: boolean,
): number {
  const width = page.horizontal ? page.height : page.width;
  const height = page.horizontal ? page.width : page.height;
  const byWidth = (area.width - 48) / width;
  const factor = mode === 'width' ? byWidth : Math.min(byWidth, (area.height - 32) / height);
  return Math.max(0.4, Math.min(large ? 0.5 : 2, Math.floor(factor * 20) / 20));
}

const mmToPx = (mm: number) => Math.round((mm * 96) / 25.4);
const pxToMm = (px: number) => (px * 25.4) / 96;
export const PAPER_SIZE_ERROR = '纸张宽度和高度必须在 90～600 毫米之间。';

/** A paper size as the teacher applies it: the stored setup and the editor's size in px. */
export function applyPaperSize(
  widthMm: number,
  heightMm: number,
): { pageSetup: { widthMm: number; heightMm: number }; width: number; height: number; horizontal: boolean } {
  const inRange = (side: number) => Number.isFinite(side) && side >= 90 && side <= 600;
  if (!inRange(widthMm) || !inRange(heightMm)) throw new Error(PAPER_SIZE_ERROR);
  const short = Math.min(widthMm, heightMm);
  const long = Math.max(widthMm, heightMm);
  const horizontal = widthMm > heightMm;
  const width = Math.max(340, mmToPx(short));
  const height = Math.max(width + 1, mmToPx(long));
  const pageSetup = horizontal
    ? { widthMm: two(long), heightMm: two(short) }
    : { widthMm: two(short), heightMm: two(long) };
  return { pageSetup, width, height, horizontal };
}

export interface PageControls {
  preset: PaperPreset;
  landscape: boolean;
  widthMm: number;
  heightMm: number;
}

/** The page menu's fields from the editor's options: sides in mm, one decimal, and the preset. */
export function pageControlsFromOptions(options: {
  width: number;
  height: number;
  paperDirection?: string;
}): PageControls {
  const short = pxToMm(Math.min(options.width, options.height));
  const long = pxToMm(Math.max(options.width, options.height));
  const landscape = options.paperDirection === 'horizontal';
  const preset =
    PAPER_PRESETS.find((entry) => entry.mm && Math.abs(entry.mm[0] - short) <= 1 && Math.abs(entry.mm[1] - long) <= 1)
      ?.id ?? 'custom';
  const one = (value: number) => Math.round(value * 10) / 10;
  return landscape
    ? { preset, landscape, widthMm: one(long), heightMm: one(short) }
    : { preset, landscape, widthMm: one(short), heightMm: one(long) };
}

/** A preset's sides as seen in the chosen orientation. */
export function presetSize(preset: PaperPreset, landscape: boolean): { widthMm: number; heightMm: number } | null {
  const mm = PAPER_PRESETS.find((entry) => entry.id === preset)?.mm;
  if (!mm) return null;
  return landscape ? { widthMm: mm[1], heightMm: mm[0] } : { widthMm: mm[0], heightMm: mm[1] };
}

/** The page geometry a template puts back over options restored from a stored layout. */
export const TEMPLATE_GEOMETRY = [
  'width',
  'height',
  'margins',
  'paperDirection',
  'column',
  'header',
  'footer',
  'pageNumber',
] as const;

/** The options a restored layout opens with. */
export function restoredOptions(
  made: Record<string, unknown>,
  stored: Record<string, unknown> | null,
  templated: boolean,
): Record<string, unknown> {
  const options: Record<string, unknown> = { ...made, ...(stored ?? {}), locale: 'zhCN' };
  if (templated) for (const key of TEMPLATE_GEOMETRY) if (key in made) options[key] = made[key];
  return options;
}

export const HYPERLINK_PATTERN = /^https?:\/\/\S+$/;
export const MAX_IMAGE_BYTES = 10 * 1024 * 1024;

/** An inserted picture's size: at most 480 px wide, both sides at least 32 px. */
export function insertedImageSize(width: number | null, height: number | null): { width: number; height: number } {
  if (!width || !height || width <= 0 || height <= 0) return { width: 240, height: 160 };
  const scale = Math.min(1, 480 / width);
  return { width: Math.max(32, Math.round(width * scale)), height: Math.max(32, Math.round(height * scale)) };
}

// ---- the pagination's duration ----------------------------------------------------------------

/** Pages the editor lays out a second in its one-piece constructor: 234 pages took 1.1 s here, a
 * slower school machine is allowed for. */
export const PAGES_PER_SECOND = 150;

type PageGeometry = { width?: unknown; height?: unknown; margins?: unknown; defaultSize?: unknown };
const numberOr = (value: unknown, fallback: number) =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback;

/**
 * The pages the main part will fill, told from its lines before the editor lays it out: each
 * paragraph's text wrapped at the text width, a picture or table as high as it is.
 */
export function estimatedPages(document: CanvasDocument, options: PageGeometry): number {
  const margins = Array.isArray(options.margins) ? options.margins.map((m) => numberOr(m, 0)) : [72, 72, 72, 72];
  const textWidth = Math.max(100, numberOr(options.width, 794) - (margins[1] ?? 72) - (margins[3] ?? 72));
  const textHeight = Math.max(100, numberOr(options.height, 1123) - (margins[0] ?? 72) - (margins[2] ?? 72));
  const base = numberOr(options.defaultSize, 16);
  let height = 0;
  let lineWidth = 0;
  let lineHeight = base * 1.5;
  const endLine = () => {
    height += lineHeight;
    lineWidth = 0;
    lineHeight = base * 1.5;
  };
  for (const element of document.main) {
    const size = numberOr(element.size, base);
    if (element.type === 'table' || element.type === 'image') {
      height += numberOr(element.height, 0) || (element.trList?.length ?? 1) * 32;
      continue;
    }
    if (element.type === 'latex') {
      lineWidth += numberOr(element.width, size * 4);
      lineHeight = Math.max(lineHeight, numberOr(element.height, size) * 1.2);
      continue;
    }
    for (const character of element.value) {
      if (character === '\n') {
        endLine();
        continue;
      }
      const width = character.charCodeAt(0) > 0x2e7f ? size : size * 0.55;
      if (lineWidth + width > textWidth) {
        height += lineHeight;
        lineWidth = 0;
      }
      lineWidth += width;
      lineHeight = Math.max(lineHeight, size * 1.5);
    }
  }
  if (lineWidth > 0) endLine();
  return Math.max(1, Math.ceil(height / textHeight));
}

/** What the last phase says while the editor lays the pages out in one piece. */
export function paginationText(pages: number): string {
  return `正在排版，约需 ${Math.max(1, Math.ceil(pages / PAGES_PER_SECOND))} 秒`;
}
