// The layout document builder: turns a paper, its template's layout preview and the loaded images
// into the paged editor's document and options. Pure functions; the one thing they need of the
// editor, its HTML conversion, comes in as an argument, so that only canvasEditor.ts imports it.
import { chineseNumeral } from '@/shared/numerals';
import type { PaperApi, QuestionTypeApi } from '@/shared/api';
import { typesInTableOrder } from '@/stores/paper';
import { TEMPLATE_TABLE_MIN_ROW_PX, templateTableElement } from './templateTable';
import {
  richContentToElements,
  text,
  withStyle,
  type CanvasDocument,
  type CanvasElement,
  type HtmlConverter,
  type ImageCache,
} from './richContentElements';
import { paperLayoutSignature } from './layoutSignature';
import { sideSealElement } from './sideSeal';
import {
  styleFromTemplateRun,
  templateBaseStyle,
  templateDefaultStyle,
  twipsToPx,
  type BaseStyle,
  type ElementStyle,
  type StyleRole,
  type TemplateLayoutPreview,
  type TemplateStyle,
} from './templateStyles';

export * from './richContentElements';
export { paperLayoutSignature };
export * from './sideSeal';
export * from './templateStyles';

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
  column?: { count: number; gap: number; separator: boolean };
  header?: { top: number; editable: boolean };
  footer?: { bottom: number; editable: boolean };
  pageNumber?: { disabled: boolean; format?: string; rowFlex?: string; font?: string; size?: number; bottom?: number };
  table?: { defaultTrMinHeight: number };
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

const mmToPx = (mm: number) => (mm * 96) / 25.4;

/**
 * Editor options from the template's page (or none) and the paper's chosen size (or none).
 * `baseStyle` is the template's question style as read from its run properties.
 */
export function buildEditorOptions(
  template: TemplateLayoutPreview | null,
  pageSetup: { widthMm: number; heightMm: number } | null,
  baseStyle: BaseStyle = template ? templateBaseStyle(template) : {},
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
  const fits = (side: { width: number; height: number }) =>
    [side.width, side.height].every((length) => length >= 300 && length <= 3000);
  const own = { width: Math.round(twipsToPx(page.widthTwips)), height: Math.round(twipsToPx(page.heightTwips)) };
  const a4 = { width: 794, height: 1123 };
  const templatePage = fits(own) ? own : a4;
  const size = fits(setup ?? own) ? (setup ?? own) : a4;
  const horizontal = size.width > size.height;
  options.width = Math.min(size.width, size.height);
  options.height = Math.max(size.width, size.height);
  if (horizontal) options.paperDirection = 'horizontal';
  // The margins belong to the template's own page: a page the teacher turned takes them turned
  // with it, as the editor turns them when the page is turned by hand, so that a layout restored
  // on a turned page lies as it was laid out.
  const marginsHorizontal = templatePage.width > templatePage.height;
  const laidWidth = marginsHorizontal ? options.height : options.width;
  const laidHeight = marginsHorizontal ? options.width : options.height;
  const margin = (twips: number, limit: number) =>
    Math.min(Math.max(0, Math.round(twipsToPx(twips))), Math.floor(0.4 * limit));
  const top = margin(page.marginTopTwips, laidHeight);
  const bottom = margin(page.marginBottomTwips, laidHeight);
  const left = margin(page.marginLeftTwips, laidWidth);
  const right = margin(page.marginRightTwips, laidWidth);
  options.margins = marginsHorizontal ? [left, top, right, bottom] : [top, right, bottom, left];
  if (page.columnCount > 1) {
    options.column = {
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
  if (template.blocks?.some((block) => block.kind === 'table')) {
    options.table = { defaultTrMinHeight: TEMPLATE_TABLE_MIN_ROW_PX };
  }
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

// ---- the document ---------------------------------------------------------------------------

export type RoleStyles = Partial<Record<StyleRole, ElementStyle>>;

const UNDERSCORES = (n: number) => '_'.repeat(n);
export const NAME_LINE = `姓名：${UNDERSCORES(10)}\u3000班级：${UNDERSCORES(10)}\u3000日期：${UNDERSCORES(10)}\n\n`;
const UNTITLED = '未命名试卷';

type TypeRow = Pick<QuestionTypeApi, 'code' | 'name' | 'sortOrder'>;

/** A picture taller than this (in editor pixels) gets a row of its own. */
export const TALL_PICTURE_PX = 32;

/**
 * A tall picture beside text lifts the row's text to its bottom, so a question's number or an
 * option's letter would sit under the picture and read as part of the content above; on a row of
 * its own it follows its number or letter instead.
 */
function picturesOnOwnRows(elements: CanvasElement[]): CanvasElement[] {
  return elements.map((element) =>
    element.type === 'image' && (element.height ?? 0) > TALL_PICTURE_PX && !element.imgDisplay
      ? { ...element, imgDisplay: 'inline' }
      : element,
  );
}

function endsLine(elements: readonly CanvasElement[]): boolean {
  const last = elements[elements.length - 1];
  return last !== undefined && (!last.type || last.type === 'text') && last.value.endsWith('\n');
}

/** The questions, answers and explanations the paper's content mode asks for, appended to `out`. */
export function buildPaperContent(
  out: CanvasElement[],
  paper: Pick<PaperApi, 'items' | 'exportContentMode'>,
  roles: RoleStyles,
  templated: boolean,
  images: ImageCache,
  questionTypes: readonly TypeRow[],
  convert: HtmlConverter,
): void {
  drain(paperContentSteps(out, paper, roles, templated, images, questionTypes, convert));
}

/** Runs a builder's steps to their end at once. */
function drain<T>(steps: Generator<number, T>): T {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/** How many items a content mode walks through: once per section it shows. */
function contentUnits(paper: Pick<PaperApi, 'items' | 'exportContentMode'>): number {
  const mode = paper.exportContentMode;
  const sections = (mode !== 'answers_only' ? 1 : 0) + (mode !== 'paper_only' ? 1 : 0);
  return paper.items.length * (sections + (mode === 'paper_answers_explanations' ? 1 : 0));
}

/**
 * `buildPaperContent` one item at a time: each step yields the share done (0 to 1), so that a
 * caller can let the window paint between steps.
 */
function* paperContentSteps(...args: Parameters<typeof buildPaperContent>): Generator<number, void> {
  const [out, paper, roles, templated, images, questionTypes, convert] = args;
  const units = Math.max(1, contentUnits(paper));
  let done = 0;
  const mode = paper.exportContentMode;
  // Editor content already ends each paragraph with a break; a second one would leave a blank line.
  const pushLine = (elements: CanvasElement[], style: ElementStyle | undefined) => {
    for (const element of elements) out.push(withStyle(element, style));
    if (!endsLine(elements)) out.push(withStyle(text('\n'), style));
  };
  const headingStyle: ElementStyle = { ...(roles.sectionHeading ?? { size: 20 }) };
  headingStyle.bold ??= true;
  const numberOf = (position: number, style: ElementStyle | undefined) =>
    withStyle(text(`${position + 1}. `, templated ? {} : { bold: true }), style);

  if (mode !== 'answers_only') {
    if (!templated) out.push(text(NAME_LINE, { rowFlex: 'center' }));
    const table = typesInTableOrder(questionTypes);
    const order = table.map((type) => type.code);
    for (const item of paper.items) if (!order.includes(item.snapshot.type)) order.push(item.snapshot.type);
    const names = new Map(table.map((type) => [type.code, type.name]));
    let section = 0;
    for (const code of order) {
      const items = paper.items.filter((item) => item.snapshot.type === code);
      if (items.length === 0) continue;
      section += 1;
      out.push(withStyle(text(sectionHeading(section, sectionName(code, names), items.length)), headingStyle));
      for (const item of items) {
        const snapshot = item.snapshot;
        out.push(numberOf(item.position, roles.question));
        const stem = picturesOnOwnRows(
          richContentToElements(snapshot.stem, images, { paperItemId: item.id, contentSlot: 'stem' }, convert),
        );
        pushLine(stem, roles.question);
        snapshot.options.forEach((option, index) => {
          out.push(withStyle(text(`    ${optionLetter(index)}. `), roles.option));
          pushLine(
            picturesOnOwnRows(
              richContentToElements(
                option.content,
                images,
                { paperItemId: item.id, contentSlot: 'option', optionId: option.id },
                convert,
              ),
            ),
            roles.option,
          );
        });
        done += 1;
        yield done / units;
      }
    }
  }
  const appendix = function* (heading: string, slot: 'answer' | 'explanation') {
    out.push(withStyle(text(heading), headingStyle));
    const style = roles[slot];
    for (const item of paper.items) {
      out.push(numberOf(item.position, style));
      const value = item.snapshot[slot];
      const elements = value?.plainText?.trim()
        ? richContentToElements(value, images, { paperItemId: item.id, contentSlot: slot }, convert)
        : [];
      pushLine(elements.length > 0 ? elements : [text(EMPTY_ANSWER)], style);
      done += 1;
      yield done / units;
    }
  };
  if (mode !== 'paper_only') yield* appendix('参考答案\n', 'answer');
  if (mode === 'paper_answers_explanations') yield* appendix('\n题目解析\n', 'explanation');
}

/** Each line break its own element; breaks take the alignment and row margin of what follows. */
function normalizeBreaks(elements: readonly CanvasElement[]): CanvasElement[] {
  const out: CanvasElement[] = [];
  for (const element of elements) {
    if ((element.type && element.type !== 'text') || !element.value.includes('\n') || element.value === '\n') {
      out.push(element);
      continue;
    }
    element.value.split(/(\n)/).forEach((piece) => {
      if (piece) out.push({ ...element, value: piece });
    });
  }
  let next: CanvasElement | undefined;
  for (let i = out.length - 1; i >= 0; i -= 1) {
    const element = out[i];
    if (element.value === '\n' && (!element.type || element.type === 'text')) {
      element.rowFlex = next?.rowFlex ?? 'left';
      if (next?.rowMargin !== undefined) element.rowMargin = next.rowMargin;
    } else {
      next = element;
    }
  }
  return out;
}

/** The whole paper as the editor's document. */
export function buildPaperDocument(
  paper: Pick<PaperApi, 'title' | 'items' | 'exportContentMode'>,
  template: TemplateLayoutPreview | null,
  images: ImageCache,
  questionTypes: readonly TypeRow[],
  convert: HtmlConverter,
): CanvasDocument {
  return drain(paperDocumentSteps(paper, template, images, questionTypes, convert));
}

/** `buildPaperDocument` in steps, each yielding the share of the paper's items done (0 to 1). */
export function* paperDocumentSteps(
  paper: Pick<PaperApi, 'title' | 'items' | 'exportContentMode'>,
  template: TemplateLayoutPreview | null,
  images: ImageCache,
  questionTypes: readonly TypeRow[],
  convert: HtmlConverter,
): Generator<number, CanvasDocument> {
  const title = paper.title.trim() || UNTITLED;
  const out: CanvasElement[] = [];
  if (!template) {
    out.push(text(`${title}\n`, { bold: true, size: 26, rowFlex: 'center' }));
    yield* paperContentSteps(out, paper, {}, false, images, questionTypes, convert);
    yield 1; // the breaks of a large paper take a slice of their own
    return { main: normalizeBreaks(out) };
  }
  const defaults = templateDefaultStyle(template);
  const style = (value: TemplateStyle | null | undefined) =>
    styleFromTemplateRun(value, template.fontTheme, template.page, defaults);
  const roles = template.styleProfile?.roles ?? {};
  const roleStyles: RoleStyles = {};
  for (const role of ['sectionHeading', 'question', 'option', 'answer', 'explanation'] as const) {
    if (roles[role]) roleStyles[role] = style(roles[role]);
  }
  const blocks = template.blocks ?? [];
  const seals = blocks.map((block) => sideSealElement(template, block)).filter((seal) => seal !== null);
  out.push(...seals);
  if (seals.length > 0) out.push(text('\n', { size: 1, rowMargin: 0 }));
  let placed = false;
  for (const block of blocks) {
    if (block.kind === 'static') {
      out.push(withStyle(text(`${block.text ?? ''}\n`), style(block.style)));
    } else if (block.kind === 'table') {
      const table = block.table ? templateTableElement(block.table, textWidth(template), style) : null;
      // Without its grid (an older core's preview) the cells' texts stand as the block's text.
      out.push((table as CanvasElement | null) ?? withStyle(text(`${block.text ?? ''}\n`), style(block.style)));
    } else if (block.kind === 'title') {
      const titleStyle = style(roles.title);
      titleStyle.bold ??= true;
      titleStyle.rowFlex ??= 'center';
      out.push(withStyle(text(`${title}\n`), titleStyle));
    } else if (block.kind === 'questions') {
      yield* paperContentSteps(out, paper, roleStyles, true, images, questionTypes, convert);
      placed = true;
    }
  }
  if (!placed) yield* paperContentSteps(out, paper, roleStyles, true, images, questionTypes, convert);
  yield 1;
  return { main: tablesOnTheirOwnRows(normalizeBreaks(out)) };
}

/** The width of one column of text on the template's page, in px. */
function textWidth(template: TemplateLayoutPreview): number {
  const options = buildEditorOptions(template, null);
  const horizontal = options.paperDirection === 'horizontal';
  const [left, right] = horizontal
    ? [options.margins[0], options.margins[2]]
    : [options.margins[3], options.margins[1]];
  const inner = (horizontal ? options.height : options.width) - left - right;
  const column = options.column;
  return column ? (inner - column.gap * (column.count - 1)) / column.count : inner;
}

/**
 * The editor starts a table on a row of its own; the break that ends the paragraph before it
 * would leave an empty line there that Word does not show.
 */
function tablesOnTheirOwnRows(elements: CanvasElement[]): CanvasElement[] {
  return elements.filter(
    (element, i) => !(element.value === '\n' && !element.type && elements[i + 1]?.type === 'table'),
  );
}

// ---- stored layouts -------------------------------------------------------------------------

const OLDER_EDITOR_VERSION = '0.9.137-kevrano.9';

function holdsInlineFormula(value: unknown): boolean {
  if (typeof value === 'string') return /\\\([\s\S]*?\\\)/.test(value);
  if (Array.isArray(value)) return value.some(holdsInlineFormula);
  if (value && typeof value === 'object') return Object.values(value).some(holdsInlineFormula);
  return false;
}

/** Whether a stored layout can be shown as it is; any other is rebuilt from the paper. */
export function isRestorableLayout(layout: { editorVersion?: unknown; data?: unknown } | null | undefined): boolean {
  if (!layout) return false;
  if (layout.editorVersion === PAPER_CANVAS_EDITOR_VERSION) return true;
  return layout.editorVersion === OLDER_EDITOR_VERSION && !holdsInlineFormula(layout.data);
}
