// The template's layout preview as the layout document builder reads it, and how one of its styles
// (Word paragraph and run properties) reads as a partial element of the paged editor.
import type { TemplatePageSetupApi } from '@/shared/api';
import type { TemplateTable } from './templateTable';

/** The page setup as the core reads it; the grid may be missing from an older core. */
export type TemplatePage = Omit<TemplatePageSetupApi, 'documentGridType' | 'documentGridLinePitchTwips'> &
  Partial<Pick<TemplatePageSetupApi, 'documentGridType' | 'documentGridLinePitchTwips'>>;

export interface BaseStyle {
  font?: string;
  size?: number;
  rowMargin?: number;
}

export const twipsToPx = (twips: number) => (twips * 96) / 1440;

export interface TemplateStyle {
  paragraphProperties?: string | null;
  runProperties?: string | null;
}

export interface FontTheme {
  majorLatin?: string | null;
  majorEastAsia?: string | null;
  minorLatin?: string | null;
  minorEastAsia?: string | null;
}

export interface SideSealRun {
  text: string;
  sizeHalfPoints?: number | null;
  underline?: boolean | null;
}

export interface SideSeal {
  widthEmu?: number | null;
  heightEmu?: number | null;
  lineXEmu?: number | null;
  lineWidthEmu?: number | null;
  lineDash?: string | null;
  textDirection?: string | null;
  pageXEmu?: number | null;
  pageYEmu?: number | null;
  lines?: { alignment?: string | null; runs?: SideSealRun[] | null }[] | null;
}

export interface TemplateBlock {
  kind: 'static' | 'title' | 'questions' | 'sideSeal' | 'table' | string;
  text?: string | null;
  style?: TemplateStyle | null;
  sideSeal?: SideSeal | null;
  table?: TemplateTable | null;
}

export type StyleRole = 'title' | 'sectionHeading' | 'question' | 'option' | 'answer' | 'explanation';

/** The template's layout preview as the page reads it; everything but the page may be missing. */
export interface TemplateLayoutPreview {
  page: TemplatePage;
  pageNumberFormat?: string | null;
  blocks?: TemplateBlock[] | null;
  fontTheme?: FontTheme | null;
  styleProfile?: { roles?: Partial<Record<StyleRole, TemplateStyle | null>> | null } | null;
  /** The shapes and text boxes the canvas does not draw. */
  undrawnShapeCount?: number | null;
  /** How a run without properties of its own looks (the document's defaults), as hexadecimal. */
  defaultRunProperties?: string | null;
}

// The editor's names: 'alignment' is justified text (its 'justify' spreads every line, the last too).
type RowFlex = 'left' | 'center' | 'right' | 'alignment';

/** A partial element: what a template style gives a run of text. */
export interface ElementStyle {
  font?: string;
  size?: number;
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  strikeout?: boolean;
  color?: string;
  highlight?: string;
  rowFlex?: RowFlex;
  rowMargin?: number;
}

const W_NAMESPACE = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
const OFF_VALUES = ['0', 'false', 'off', 'none'];
const HIGHLIGHTS: Record<string, string> = {
  black: '#000000',
  blue: '#0000ff',
  cyan: '#00ffff',
  green: '#00a000',
  magenta: '#ff00ff',
  red: '#ff0000',
  yellow: '#ffff00',
  white: '#ffffff',
  darkBlue: '#000080',
  darkCyan: '#008080',
  darkGreen: '#008000',
  darkMagenta: '#800080',
  darkRed: '#800000',
  darkYellow: '#808000',
  darkGray: '#808080',
  lightGray: '#c0c0c0',
};
const ALIGNMENTS: Record<string, RowFlex> = {
  center: 'center',
  right: 'right',
  end: 'right',
  both: 'alignment',
  distribute: 'alignment',
  left: 'left',
  start: 'left',
};

/** The property markup held as hexadecimal UTF-8, parsed inertly; null when not readable. */
function parseProperties(hex: string | null | undefined): Element | null {
  if (!hex || hex.length % 2 !== 0 || !/^[0-9a-fA-F]*$/.test(hex)) return null;
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i += 1) bytes[i] = parseInt(hex.slice(2 * i, 2 * i + 2), 16);
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
  const parsed = new DOMParser().parseFromString(`<root xmlns:w="${W_NAMESPACE}">${text}</root>`, 'application/xml');
  if (parsed.getElementsByTagName('parsererror').length > 0) return null;
  return parsed.documentElement;
}

const child = (root: Element | null, name: string): Element | null => {
  if (!root) return null;
  for (const element of root.querySelectorAll('*')) {
    if (element.localName === name && element.namespaceURI === W_NAMESPACE) return element;
  }
  return null;
};
// The prefixed name is read too: some DOMs leave attributes of parsed XML without a namespace.
const attr = (element: Element | null, name: string) =>
  element ? (element.getAttributeNS(W_NAMESPACE, name) ?? element.getAttribute(`w:${name}`)) : null;
const switchedOn = (element: Element | null) => {
  if (!element) return undefined;
  const value = attr(element, 'val');
  return value === null || !OFF_VALUES.includes(value.toLowerCase());
};

function themeFont(name: string | null, theme: FontTheme | null | undefined): string | undefined {
  if (!name || !theme) return undefined;
  const lower = name.toLowerCase();
  const eastAsia = lower.includes('eastasia');
  const pickFrom = (latin?: string | null, asian?: string | null) =>
    (eastAsia ? (asian ?? latin) : (latin ?? asian)) || undefined;
  if (lower.startsWith('major')) return pickFrom(theme.majorLatin, theme.majorEastAsia);
  if (lower.startsWith('minor')) return pickFrom(theme.minorLatin, theme.minorEastAsia);
  return undefined;
}

/**
 * The run and paragraph look a template style gives, as a partial element. A run without a font
 * or size of its own takes `defaults`' (the document's, as Word does), never the editor's.
 */
export function styleFromTemplateRun(
  style: TemplateStyle | null | undefined,
  fontTheme: FontTheme | null | undefined,
  page: TemplatePage | null,
  defaults: Pick<ElementStyle, 'font' | 'size'> = {},
): ElementStyle {
  const result: ElementStyle = {};
  const run = parseProperties(style?.runProperties);
  const fonts = child(run, 'rFonts');
  const font =
    attr(fonts, 'eastAsia') ||
    attr(fonts, 'ascii') ||
    attr(fonts, 'hAnsi') ||
    themeFont(attr(fonts, 'eastAsiaTheme') ?? attr(fonts, 'asciiTheme') ?? attr(fonts, 'hAnsiTheme'), fontTheme);
  if (font) result.font = font;
  const halfPoints = Number(attr(child(run, 'sz'), 'val'));
  if (child(run, 'sz') && Number.isFinite(halfPoints) && halfPoints > 0) {
    result.size = Math.round(((halfPoints / 2) * 96) / 72);
  }
  if (!result.font && defaults.font) result.font = defaults.font;
  if (!result.size && defaults.size) result.size = defaults.size;
  for (const [name, key] of [
    ['b', 'bold'],
    ['i', 'italic'],
    ['u', 'underline'],
    ['strike', 'strikeout'],
  ] as const) {
    const on = switchedOn(child(run, name));
    if (on !== undefined) result[key] = on;
  }
  const color = attr(child(run, 'color'), 'val');
  if (color && /^[0-9a-fA-F]{6}$/.test(color)) result.color = `#${color}`;
  const highlight = attr(child(run, 'highlight'), 'val');
  if (highlight && HIGHLIGHTS[highlight]) result.highlight = HIGHLIGHTS[highlight];

  const paragraph = parseProperties(style?.paragraphProperties);
  const alignment = attr(child(paragraph, 'jc'), 'val');
  if (alignment && ALIGNMENTS[alignment]) result.rowFlex = ALIGNMENTS[alignment];
  const size = result.size ?? 16;
  const spacing = child(paragraph, 'spacing');
  const line = Number(attr(spacing, 'line'));
  let lineHeight: number | undefined;
  if (spacing && Number.isFinite(line) && line > 0) {
    const rule = attr(spacing, 'lineRule');
    lineHeight = rule === null || rule === 'auto' ? (line / 240) * size : twipsToPx(line);
  }
  const gridType = page?.documentGridType?.toLowerCase();
  const pitch = page?.documentGridLinePitchTwips ?? 0;
  const snapsToGrid = switchedOn(child(paragraph, 'snapToGrid')) !== false;
  if (pitch > 0 && (!gridType || gridType === 'lines' || gridType === 'linesandchars') && snapsToGrid) {
    lineHeight = Math.max(lineHeight ?? 0, twipsToPx(pitch));
  }
  if (lineHeight !== undefined) result.rowMargin = Math.min(5, Math.max(0, (lineHeight - size) / 16));
  return result;
}

/** The font and size of the template's runs that name none of their own. */
export function templateDefaultStyle(template: TemplateLayoutPreview): Pick<ElementStyle, 'font' | 'size'> {
  const { font, size } = styleFromTemplateRun(
    { runProperties: template.defaultRunProperties },
    template.fontTheme,
    null,
  );
  return { ...(font ? { font } : {}), ...(size ? { size } : {}) };
}

/** Default font, size and row margin of a template: its question role, else its first styled block. */
export function templateBaseStyle(template: TemplateLayoutPreview): BaseStyle {
  const style = template.styleProfile?.roles?.question ?? template.blocks?.find((block) => block.style)?.style;
  const defaults = templateDefaultStyle(template);
  if (!style) return defaults;
  const { font, size, rowMargin } = styleFromTemplateRun(style, template.fontTheme, template.page, defaults);
  return { font, size, rowMargin };
}
