// HTML copied out of WPS refers to its pictures by file URLs into "ksohtml" folders of the
// temporary folder. These helpers find those paths and, once the core has stored the pictures,
// turn the HTML into content that refers to managed images. Parsing goes through DOMParser, whose
// documents run no script and load nothing, never through a live element.
import { newNodeId } from './nodeIds';

export interface PairedClipboardImage {
  path: string;
  resourceId: string;
  widthPx: number | null;
  heightPx: number | null;
}

export const WPS_IMAGE_DEFAULT_ALT = 'WPS 粘贴图片';
export const LOST_IMAGE_TEXT = '[图片已失效]';

const FILE_URL_PREFIX = /^file:\/+/i;
const DRIVE_PATH = /^[A-Za-z]:\\/;
// The core checks the real rules; this only recognises the shape, with either separator.
const WPS_IMAGE_PATH = /[\\/]ksohtml\d+[\\/]wps\d+\.(?:png|jpe?g)$/i;

/**
 * The local path of a file URL: a Windows path with a drive, or on this system an absolute POSIX
 * path. Anything else, or a URL that does not percent-decode, gives null.
 */
export function fileUrlToWindowsPath(url: string): string | null {
  const prefix = FILE_URL_PREFIX.exec(url);
  if (!prefix) return null;
  let rest: string;
  try {
    rest = decodeURIComponent(url.slice(prefix[0].length));
  } catch {
    return null;
  }
  const windows = rest.replace(/\//g, '\\');
  if (DRIVE_PATH.test(windows)) return windows;
  return rest === '' ? null : `/${rest}`;
}

function parseHtml(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

/** The WPS picture paths that the HTML refers to, without repeats, in order of first appearance. */
export function wpsClipboardImagePaths(html: string): string[] {
  if (!/<img/i.test(html)) return [];
  const paths: string[] = [];
  for (const image of parseHtml(html).querySelectorAll('img[src]')) {
    const path = fileUrlToWindowsPath(image.getAttribute('src') ?? '');
    if (path !== null && WPS_IMAGE_PATH.test(path) && !paths.includes(path)) paths.push(path);
  }
  return paths;
}

const REMOVED_ELEMENTS = 'script, style, link, meta, object, embed, iframe';
const TAB_COUNT_TEXT = '\u2003\u2003';

function removeEventAttributes(element: Element): void {
  for (const name of element.getAttributeNames()) {
    if (name.toLowerCase().startsWith('on')) element.removeAttribute(name);
  }
}

function setMissingSize(image: Element, name: 'width' | 'height', value: number | null): void {
  if (!image.hasAttribute(name) && value) image.setAttribute(name, String(value));
}

function rewriteImage(document: Document, image: Element, stored: Map<string, PairedClipboardImage>): void {
  const path = fileUrlToWindowsPath(image.getAttribute('src') ?? '');
  if (path === null) return;
  const match = stored.get(path.toLowerCase());
  if (!match) {
    const span = document.createElement('span');
    span.textContent = image.getAttribute('alt') || LOST_IMAGE_TEXT;
    image.replaceWith(span);
    return;
  }
  image.removeAttribute('src');
  image.setAttribute('data-resource-id', match.resourceId);
  image.setAttribute('data-node-id', newNodeId());
  setMissingSize(image, 'width', match.widthPx);
  setMissingSize(image, 'height', match.heightPx);
  if (!image.getAttribute('alt')) image.setAttribute('alt', WPS_IMAGE_DEFAULT_ALT);
}

/** The clipboard HTML with its WPS pictures pointing at the stored images, ready to insert. */
export function rewriteWpsClipboardHtml(html: string, images: readonly PairedClipboardImage[]): string {
  const document = parseHtml(html);
  const stored = new Map(images.map((image) => [image.path.toLowerCase(), image]));
  for (const element of document.querySelectorAll(REMOVED_ELEMENTS)) element.remove();
  for (const element of document.querySelectorAll('*')) {
    removeEventAttributes(element);
    if (/mso-tab-count/i.test(element.getAttribute('style') ?? '')) element.textContent = TAB_COUNT_TEXT;
  }
  for (const image of document.querySelectorAll('img[src]')) rewriteImage(document, image, stored);
  return document.body.innerHTML;
}
