import { nextTick } from 'vue';
import { BackendApi, type ManagedImageApi } from '@/shared/api';

export const IMAGE_LOAD_FAILED_ALT = '图片资源暂时无法读取';

/** Pictures by resource id, as data URLs; one per view or editor, kept while it lives. */
export type ManagedImageCache = Map<string, string>;

/** Counts the runs of one view or editor, so that an overtaken run writes nothing. */
export interface ImageLoadGeneration {
  value: number;
}

export function managedImageDataUrl(image: Pick<ManagedImageApi, 'mimeType' | 'dataBase64'>): string {
  return `data:${image.mimeType};base64,${image.dataBase64}`;
}

async function pictureOf(resourceId: string, cache: ManagedImageCache): Promise<string> {
  const cached = cache.get(resourceId);
  if (cached !== undefined) return cached;
  const picture = managedImageDataUrl(await BackendApi.getManagedImage(resourceId));
  cache.set(resourceId, picture);
  return picture;
}

/** Fills every managed image inside the container with its picture, all of them at once. */
export async function hydrateManagedImages(
  container: HTMLElement,
  cache: ManagedImageCache,
  generation: ImageLoadGeneration,
): Promise<void> {
  await nextTick();
  const run = ++generation.value;
  const current = (image: Element) => generation.value === run && container.contains(image);
  const images = [...container.querySelectorAll('img[data-resource-id]')];
  await Promise.all(
    images.map(async (image) => {
      const resourceId = (image.getAttribute('data-resource-id') ?? '').trim();
      if (resourceId === '') return;
      try {
        const picture = await pictureOf(resourceId, cache);
        if (!current(image)) return;
        image.setAttribute('src', picture);
        image.removeAttribute('data-resource-load-error');
      } catch {
        if (!current(image)) return;
        image.removeAttribute('src');
        image.setAttribute('data-resource-load-error', 'true');
        if (!image.getAttribute('alt')) image.setAttribute('alt', IMAGE_LOAD_FAILED_ALT);
      }
    }),
  );
}
