import type { NodeViewRendererProps } from '@tiptap/core';
import Image from '@tiptap/extension-image';
import { ImageNodeView } from './imageNodeView';

export interface ImageAttributes {
  src: string | null;
  alt: string | null;
  title: string | null;
  width: number | string | null;
  height: number | string | null;
  resourceId: string | null;
  nodeId: string | null;
}

const isSet = (value: unknown): boolean => value != null;
const nonEmpty = (value: unknown): boolean => value != null && value !== '';

// Parsed as the attribute's text: the framework's default would turn "320" into 320.
function attribute(name: keyof ImageAttributes, htmlName: string, renderWhen = isSet) {
  return {
    default: null,
    parseHTML: (element: HTMLElement) => element.getAttribute(htmlName),
    renderHTML: (attributes: Record<string, unknown>) =>
      renderWhen(attributes[name]) ? { [htmlName]: attributes[name] } : {},
  };
}

/**
 * The inline picture: a managed image refers to its resource by id and carries no bytes; an image
 * pasted from a web page keeps its src.
 */
export const ImageNode = Image.extend({
  addOptions() {
    return { ...this.parent!(), inline: true, allowBase64: true };
  },

  addAttributes() {
    return {
      src: attribute('src', 'src', nonEmpty),
      alt: attribute('alt', 'alt'),
      title: attribute('title', 'title'),
      width: attribute('width', 'width'),
      height: attribute('height', 'height'),
      resourceId: attribute('resourceId', 'data-resource-id', nonEmpty),
      nodeId: attribute('nodeId', 'data-node-id', nonEmpty),
    };
  },

  parseHTML() {
    return [{ tag: 'img[src]' }, { tag: 'img[data-resource-id]' }];
  },

  addNodeView() {
    return (props: NodeViewRendererProps) => new ImageNodeView(props);
  },
});
