// How pictures enter the editor: each is stored by the core first, and the document only ever
// refers to it by resource id.
import { BackendApi, type ManagedImageApi } from '@/shared/api';
import { managedImageDataUrl, type ManagedImageCache } from '@/components/richContent/managedImages';
import { IMAGE_HEADER_BYTES, imageFileProblem } from './imageHeader';
import type { ImageAttributes } from './imageNode';
import { newNodeId } from './nodeIds';
import { rewriteWpsClipboardHtml, type PairedClipboardImage } from './wpsClipboard';

export const IMAGE_SAVE_FAILED = '图片保存失败，请确认图片为有效的 PNG 或 JPEG。';
export const WPS_IMAGE_SAVE_FAILED = 'WPS 图片保存失败，请在 WPS 中重新复制后立即粘贴。';
export const PICKED_IMAGE_DEFAULT_ALT = '插入图片';
export const PICKER_ACCEPT = 'image/png,image/jpeg';

function readFile<T>(read: (reader: FileReader) => void, taken: (result: unknown) => T | null): Promise<T> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const result = taken(reader.result);
      if (result === null) reject(new Error('图片读取失败'));
      else resolve(result);
    };
    reader.onerror = () => reject(reader.error ?? new Error('图片读取失败'));
    read(reader);
  });
}

export function readFileAsDataUrl(file: Blob): Promise<string> {
  return readFile(
    (reader) => reader.readAsDataURL(file),
    (result) => (typeof result === 'string' ? result : null),
  );
}

function readFileBytes(file: Blob): Promise<Uint8Array> {
  return readFile(
    (reader) => reader.readAsArrayBuffer(file),
    (result) => (result instanceof ArrayBuffer ? new Uint8Array(result) : null),
  );
}

export function managedImageAttributes(stored: ManagedImageApi, alt: string): ImageAttributes {
  return {
    src: null,
    alt,
    title: null,
    width: stored.widthPx,
    height: stored.heightPx,
    resourceId: stored.resourceId,
    nodeId: newNodeId(),
  };
}

/** Stores one picked or pasted file; resolves with the image node's attributes. */
export async function storeImageFile(file: File, cache: ManagedImageCache): Promise<ImageAttributes> {
  const header = await readFileBytes(file.slice(0, IMAGE_HEADER_BYTES));
  const problem = imageFileProblem('第 1 张图片', file.size, header);
  if (problem) throw new Error(problem);
  const dataUrl = await readFileAsDataUrl(file);
  const comma = dataUrl.indexOf(',');
  if (comma < 0) throw new Error('图片数据格式无效');
  const [stored] = await BackendApi.storeManagedImages([
    { dataBase64: dataUrl.slice(comma + 1), originalFilename: file.name || null },
  ]);
  if (!stored) throw new Error('图片保存后没有返回资源信息');
  cache.set(stored.resourceId, managedImageDataUrl(stored));
  return managedImageAttributes(stored, file.name || PICKED_IMAGE_DEFAULT_ALT);
}

function lastPathSegment(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

/** Reads and stores the WPS pictures; resolves with the clipboard HTML pointing at them. */
export async function storeWpsClipboardImages(
  html: string,
  paths: string[],
  cache: ManagedImageCache,
): Promise<string> {
  const read = await BackendApi.readWpsClipboardImages(paths);
  const stored = await BackendApi.storeManagedImages(
    read.map((image) => ({ dataBase64: image.dataBase64, originalFilename: lastPathSegment(image.path) })),
  );
  const paired: PairedClipboardImage[] = stored.map((image, index) => {
    cache.set(image.resourceId, managedImageDataUrl(image));
    return {
      path: read[index]?.path ?? '',
      resourceId: image.resourceId,
      widthPx: image.widthPx,
      heightPx: image.heightPx,
    };
  });
  return rewriteWpsClipboardHtml(html, paired);
}
