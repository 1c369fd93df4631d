// A question's rich content as elements of the paged editor: from its document, its HTML or its
// plain text, formulas as formula elements that know which content value they belong to.
import type { ContentSlot, RichContentApi } from '@/shared/api';
import { sanitizeRichHtml } from '@/components/richContent/sanitizeRichHtml';
import { RICH_EDITOR_NAME } from '@/components/richText/richContent';
import type { PaperFormulaReference } from '../paperFormula';
import type { ElementStyle } from './templateStyles';
import { fnv1a32Hex } from './layoutSignature';

export { fnv1a32Hex };

export const PAGE_INNER_WIDTH = 650;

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
    value: latex,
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

// ---- elements -------------------------------------------------------------------------------

/** One element of the paged editor's document. */
export interface CanvasElement extends ElementStyle {
  value: string;
  type?: string;
  width?: number;
  height?: number;
  id?: string;
  externalId?: string;
  extension?: unknown;
  imgDisplay?: string;
  imgFloatPosition?: { x: number; y: number; pageNo: number };
  imgToolDisabled?: boolean;
  imgPreviewDisabled?: boolean;
  valueList?: CanvasElement[];
  trList?: { tdList: { value: CanvasElement[] }[] }[];
  control?: { value?: CanvasElement[] | null };
  [attribute: string]: unknown;
}

export interface CanvasDocument {
  main: CanvasElement[];
  header?: CanvasElement[];
  footer?: CanvasElement[];
}

/** The editor's HTML conversion at a given inner width. */
export type HtmlConverter = (html: string, innerWidth: number) => CanvasElement[];

export interface CachedImage {
  src: string;
  widthPx: number | null;
  heightPx: number | null;
}
export type ImageCache = ReadonlyMap<string, CachedImage>;

/** Which content value a formula belongs to. */
export interface FormulaContext {
  paperItemId: string;
  contentSlot: ContentSlot;
  optionId?: string | null;
}

/** The style, then every attribute the element defines. */
export function withStyle(element: CanvasElement, style: ElementStyle | undefined): CanvasElement {
  if (!style) return element;
  const merged: CanvasElement = { ...style, value: element.value };
  for (const [key, value] of Object.entries(element)) if (value !== undefined) merged[key] = value;
  return merged;
}

export const text = (value: string, own: Partial<CanvasElement> = {}): CanvasElement => ({ ...own, value });

// ---- rich content ---------------------------------------------------------------------------

const MEDIA_TAG = /<\s*(?:table|img)\b/i;
const INLINE_FORMULA = /\\\(([\s\S]*?)\\\)/g;
const PLACEHOLDER = /\uE000kevrano-math-(\d+)\uE001/g;
export const IMAGE_UNAVAILABLE = '[图片暂时无法读取]';

class FormulaCounter {
  private next = 0;
  constructor(private readonly context: FormulaContext | null) {}

  element(latex: string, nodeId: string | null): CanvasElement {
    const ordinal = this.next;
    this.next += 1;
    if (!this.context) return formulaElement(latex, null) as CanvasElement;
    const reference: PaperFormulaReference = {
      kind: 'paper-formula',
      paperItemId: this.context.paperItemId,
      contentSlot: this.context.contentSlot,
      ...(this.context.contentSlot === 'option' ? { optionId: this.context.optionId ?? null } : {}),
      ...(nodeId ? { nodeId } : {}),
      ordinal,
      sourceLatex: latex,
    };
    return formulaElement(latex, reference) as CanvasElement;
  }
}

function positive(value: string | null): number | null {
  const number = Number(value);
  return value !== null && value.trim() !== '' && Number.isFinite(number) && number > 0 ? number : null;
}

/** Puts each image's source and size in place, or the placeholder text when it has no source. */
function prepareImages(root: HTMLElement, images: ImageCache): void {
  for (const image of [...root.querySelectorAll('img')]) {
    const cached = images.get((image.getAttribute('data-resource-id') ?? '').trim());
    const src = cached?.src ?? image.getAttribute('src');
    if (!src) {
      image.replaceWith(root.ownerDocument.createTextNode(IMAGE_UNAVAILABLE));
      continue;
    }
    let width = positive(image.getAttribute('width')) ?? cached?.widthPx ?? 240;
    let height =
      positive(image.getAttribute('height')) ??
      (cached?.widthPx && cached.heightPx ? (width * cached.heightPx) / cached.widthPx : 160);
    if (width > PAGE_INNER_WIDTH) {
      height = (height * PAGE_INNER_WIDTH) / width;
      width = PAGE_INNER_WIDTH;
    }
    image.setAttribute('src', src);
    image.setAttribute('width', String(Math.max(1, Math.round(width))));
    image.setAttribute('height', String(Math.max(1, Math.round(height))));
  }
}

function splitPlaceholders(list: CanvasElement[], formulas: CanvasElement[]): CanvasElement[] {
  const out: CanvasElement[] = [];
  for (let i = 0; i < list.length; i += 1) {
    const element = list[i];
    if (element.valueList) element.valueList = splitPlaceholders(element.valueList, formulas);
    for (const row of element.trList ?? [])
      for (const cell of row.tdList) cell.value = splitPlaceholders(cell.value, formulas);
    if (element.control?.value) element.control.value = splitPlaceholders(element.control.value, formulas);
    if ((element.type && element.type !== 'text') || !element.value.includes('\uE000')) {
      out.push(element);
      continue;
    }
    // The conversion may cut a text into pieces; a placeholder is whole again once joined.
    let value = element.value;
    while (value.lastIndexOf('\uE000') > value.lastIndexOf('\uE001') && i + 1 < list.length) {
      i += 1;
      value += list[i].value;
    }
    let last = 0;
    for (const match of value.matchAll(PLACEHOLDER)) {
      if (match.index > last) out.push({ ...element, value: value.slice(last, match.index) });
      out.push(formulas[Number(match[1])] ?? text(match[0]));
      last = match.index + match[0].length;
    }
    if (last < value.length) out.push({ ...element, value: value.slice(last) });
  }
  return out;
}

let inertDocument: Document | null = null;

// Snapshot HTML may come from synced or older content: it passes the sanitiser first and is
// then only ever handled in an inert document, never in the page.
function htmlPath(html: string, images: ImageCache, formulas: FormulaCounter, convert: HtmlConverter): CanvasElement[] {
  if (!html.trim()) return [];
  inertDocument ??= document.implementation.createHTMLDocument('');
  const inert = inertDocument;
  const root = inert.createElement('div');
  root.setAttribute('data-legacy-rich-content-root', '');
  root.append(inert.importNode(sanitizeRichHtml(html), true));
  for (const element of [...root.querySelectorAll('script, style, iframe, object, embed')]) element.remove();
  prepareImages(root, images);
  for (const row of [...root.querySelectorAll<HTMLElement>('tr')]) {
    if (!(parseFloat(row.style.height) > 0)) row.style.height = '32px';
  }
  const found: CanvasElement[] = [];
  for (const node of [...root.querySelectorAll<HTMLElement>('.math-node[data-latex]')]) {
    const latex = node.getAttribute('data-latex') ?? '';
    if (!latex) {
      node.replaceWith(inert.createTextNode(node.textContent ?? ''));
      continue;
    }
    node.replaceWith(inert.createTextNode(`\uE000kevrano-math-${found.length}\uE001`));
    found.push(formulas.element(latex, node.getAttribute('data-node-id')));
  }
  return splitPlaceholders(convert(root.innerHTML, PAGE_INNER_WIDTH), found);
}

interface DocumentNode {
  type?: string;
  attrs?: Record<string, unknown>;
  content?: DocumentNode[];
  text?: string;
  marks?: { type?: string }[];
}

const MARKS: Record<string, Partial<CanvasElement>> = {
  bold: { bold: true },
  italic: { italic: true },
  underline: { underline: true },
  strike: { strikeout: true },
  superscript: { type: 'superscript' },
  subscript: { type: 'subscript' },
};
const BLOCKS_ENDING_LINE = ['paragraph', 'heading', 'listItem', 'blockquote'];

function documentPath(root: unknown, images: ImageCache, formulas: FormulaCounter): CanvasElement[] {
  const out: CanvasElement[] = [];
  const walk = (node: DocumentNode): void => {
    const children = Array.isArray(node.content) ? node.content : [];
    switch (node.type) {
      case 'text': {
        const own: Partial<CanvasElement> = {};
        for (const mark of node.marks ?? []) Object.assign(own, MARKS[mark.type ?? ''] ?? {});
        if (node.text) out.push(text(node.text, own));
        return;
      }
      case 'hardBreak':
        out.push(text('\n'));
        return;
      case 'mathNode': {
        const latex = typeof node.attrs?.latex === 'string' ? node.attrs.latex : '';
        const nodeId = typeof node.attrs?.nodeId === 'string' ? node.attrs.nodeId : null;
        if (latex) out.push(formulas.element(latex, nodeId));
        return;
      }
      case 'image': {
        const resourceId = typeof node.attrs?.resourceId === 'string' ? node.attrs.resourceId.trim() : '';
        const src = images.get(resourceId)?.src ?? (typeof node.attrs?.src === 'string' ? node.attrs.src : '');
        out.push(src ? { value: src, type: 'image', width: 240, height: 160 } : text('[图片]'));
        return;
      }
      case 'bulletList':
      case 'orderedList':
        children.forEach((item, index) => {
          out.push(text(node.type === 'bulletList' ? '• ' : `${index + 1}. `));
          walk(item);
        });
        return;
      case 'table':
        for (const row of children) {
          (row.content ?? []).forEach((cell, index) => {
            if (index > 0) out.push(text('\t'));
            walk(cell);
          });
          out.push(text('\n'));
        }
        return;
      default:
        for (const item of children) walk(item);
        if (BLOCKS_ENDING_LINE.includes(node.type ?? '')) out.push(text('\n'));
    }
  };
  walk(root as DocumentNode);
  return out;
}

function plainTextPath(plain: string, formulas: FormulaCounter): CanvasElement[] {
  const out: CanvasElement[] = [];
  let last = 0;
  for (const match of plain.matchAll(INLINE_FORMULA)) {
    if (match.index > last) out.push(text(plain.slice(last, match.index)));
    const latex = match[1].trim();
    if (latex) out.push(formulas.element(latex, null));
    last = match.index + match[0].length;
  }
  if (last < plain.length) out.push(text(plain.slice(last)));
  return out;
}

/** One content value as elements: the first path that gives something. */
export function richContentToElements(
  content: RichContentApi | null | undefined,
  images: ImageCache,
  context: FormulaContext | null,
  convert: HtmlConverter,
): CanvasElement[] {
  if (!content) return [];
  const html = content.html ?? '';
  const paths: (() => CanvasElement[])[] = [];
  if (MEDIA_TAG.test(html)) paths.push(() => htmlPath(html, images, new FormulaCounter(context), convert));
  if (content.schemaVersion === 2 && content.editor === RICH_EDITOR_NAME && content.document) {
    paths.push(() => documentPath(content.document, images, new FormulaCounter(context)));
  }
  paths.push(() => htmlPath(html, images, new FormulaCounter(context), convert));
  paths.push(() => plainTextPath(content.plainText ?? '', new FormulaCounter(context)));
  for (const path of paths) {
    const elements = path();
    if (elements.length > 0) return elements;
  }
  return [];
}
