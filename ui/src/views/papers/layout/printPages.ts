// Printing the laid-out paper: one picture per page in a hidden frame whose page size is the
// paper's, so that the print dialog gets exactly the pages seen on the canvas.
import { hasHostBridge, invokeCommand } from '@/shared/api';
import type { PaperCanvas } from './canvasEditor';

export const PRINT_FRAME_ATTRIBUTE = 'data-paper-canvas-print-frame';
/** Printed pages are drawn at this resolution whatever the canvas's zoom. */
export const PRINT_DPI = 300;
const CSS_DPI = 96;

/**
 * The pixel ratio that draws a page at the print resolution: the editor's page canvases are the
 * paper's sides times its zoom, cut to whole CSS pixels, so the ratio makes up for both.
 */
export function printPixelRatio(page: { width: number; height: number; scale: number }): number {
  const zoom = Number.isFinite(page.scale) && page.scale > 0 ? page.scale : 1;
  const needed = (side: number) => Math.ceil((side * PRINT_DPI) / CSS_DPI) / Math.max(1, Math.floor(side * zoom));
  // A hair over, so that the editor's own rounding down never lands a pixel short.
  return Math.max(needed(page.width), needed(page.height)) * (1 + 1e-9);
}
const FRAME_LIFETIME_MS = 120_000;

/** Known paper sizes in px (short side, long side) and what they are in millimetres. */
const KNOWN_SIZES: readonly { px: [number, number]; mm: [number, number] }[] = [
  { px: [565, 796], mm: [148, 210] },
  { px: [794, 1123], mm: [210, 297] },
  { px: [1125, 1593], mm: [297, 420] },
];

/**
 * The printed page in millimetres, width first as seen: the editor's width and height (swapped
 * for a landscape page), with the usual paper sizes recognised within 2 px.
 */
export function printPaperSizeMm(options: { width: number; height: number; paperDirection?: string }): {
  widthMm: number;
  heightMm: number;
} {
  const landscape = options.paperDirection === 'horizontal';
  const widthPx = landscape ? options.height : options.width;
  const heightPx = landscape ? options.width : options.height;
  const short = Math.min(widthPx, heightPx);
  const long = Math.max(widthPx, heightPx);
  const match = KNOWN_SIZES.find((size) => Math.abs(size.px[0] - short) <= 2 && Math.abs(size.px[1] - long) <= 2);
  const [shortMm, longMm] = match ? match.mm : [(short * 25.4) / 96, (long * 25.4) / 96];
  return widthPx > heightPx ? { widthMm: longMm, heightMm: shortMm } : { widthMm: shortMm, heightMm: longMm };
}

/**
 * How much shorter than its sheet a page block is, in CSS px: one exactly as high spills over the
 * sheet's rounded height, and the print engine then gives every page a second, blank sheet. The
 * engine lays the sheet's width out in whole pixels and scales the rest to fit, which stretches
 * the height by up to a pixel for each pixel of width per pixel of height: a tall narrow sheet
 * needs more.
 */
export function printSlackPx(widthMm: number, heightMm: number): number {
  return 1 + Math.ceil(heightMm / widthMm);
}

/**
 * The frame's style: no margins anywhere, the page size, one block per page a few pixels short
 * of its sheet, each page picture drawn at the sheet's full size from the top left, so that
 * only the last pixels of its bottom margin are left off.
 */
export function printStyle(widthMm: number, heightMm: number): string {
  const width = Number(widthMm.toFixed(2));
  const height = Number(heightMm.toFixed(2));
  return [
    'html, body { margin: 0; padding: 0; }',
    `@page { size: ${width}mm ${height}mm; margin: 0; }`,
    `.print-page { width: ${width}mm; height: calc(${height}mm - ${printSlackPx(width, height)}px); margin: 0;` +
      ' padding: 0; overflow: hidden; break-after: page; page-break-after: always; }',
    '.print-page:last-child { break-after: auto; page-break-after: auto; }',
    `.print-page img { display: block; width: ${width}mm; height: ${height}mm; margin: 0; }`,
  ].join('\n');
}

/**
 * Settles once the picture has loaded, not decoded: printing decodes each page as it goes, so the
 * pages are not all held decoded at once (about 35 MB each at 300 dpi). One that fails prints as it is.
 */
export function pageLoaded(image: HTMLImageElement): Promise<void> {
  return new Promise((settled) => {
    if (image.complete && image.naturalWidth > 0) return settled();
    image.addEventListener('load', () => settled(), { once: true });
    image.addEventListener('error', () => settled(), { once: true });
  });
}

/**
 * Tells the desktop window which sheet the print goes on: the print engine takes its paper from
 * the print dialog, not from the frame's "@page" size, and its printer margins would shrink
 * every page. Outside the window (the browser preview) there is nothing to tell.
 */
export async function setPrintSheet(widthMm: number, heightMm: number): Promise<void> {
  if (!hasHostBridge()) return;
  await invokeCommand('plugin:print|set_sheet', { widthMm, heightMm }).catch(() => undefined);
}

/** Prints the page pictures (data URLs) on paper of the given size. */
export async function printPages(
  pages: readonly string[],
  widthMm: number,
  heightMm: number,
  loaded: (image: HTMLImageElement) => Promise<void> = pageLoaded,
  prepareSheet: (widthMm: number, heightMm: number) => Promise<void> = setPrintSheet,
): Promise<void> {
  if (pages.length === 0) throw new Error('没有可打印的试卷页面');
  const valid = (side: number) => Number.isFinite(side) && side > 0;
  if (!valid(widthMm) || !valid(heightMm)) throw new Error('打印纸张尺寸无效');
  document.querySelector(`iframe[${PRINT_FRAME_ATTRIBUTE}]`)?.remove();
  const frame = document.createElement('iframe');
  frame.setAttribute(PRINT_FRAME_ATTRIBUTE, '');
  frame.title = '试卷打印';
  frame.style.cssText = 'position: fixed; width: 0; height: 0; border: 0; visibility: hidden;';
  document.body.append(frame);
  const view = frame.contentWindow;
  const doc = frame.contentDocument;
  if (!view || !doc) {
    frame.remove();
    throw new Error('无法创建打印窗口');
  }
  doc.open();
  doc.write('<!doctype html><html><head><meta charset="utf-8"><title>试卷打印</title></head><body></body></html>');
  doc.close();
  const style = doc.createElement('style');
  style.textContent = printStyle(widthMm, heightMm);
  doc.head.append(style);
  const images = pages.map((src, index) => {
    const block = doc.createElement('div');
    block.className = 'print-page';
    const image = doc.createElement('img');
    image.alt = `试卷第 ${index + 1} 页`;
    image.src = src;
    block.append(image);
    doc.body.append(block);
    return image;
  });
  await Promise.all(images.map(loaded));
  await prepareSheet(widthMm, heightMm);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const removeFrame = () => {
    clearTimeout(timer);
    frame.remove();
  };
  view.addEventListener('afterprint', removeFrame, { once: true });
  timer = setTimeout(removeFrame, FRAME_LIFETIME_MS);
  try {
    view.focus();
    view.print();
  } catch (failure) {
    removeFrame();
    throw failure;
  }
}

/** Prints the editor's pages as the print mode draws them, on paper of the editor's page size. */
export async function printCanvas(canvas: Pick<PaperCanvas, 'options' | 'pageImages'>): Promise<void> {
  const options = canvas.options();
  const pages = await canvas.pageImages(printPixelRatio(options));
  const size = printPaperSizeMm(options);
  await printPages(pages, size.widthMm, size.heightMm);
}
