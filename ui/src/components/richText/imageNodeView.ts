import type { Editor, NodeViewRendererProps } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { NodeSelection } from '@tiptap/pm/state';

export const MIN_IMAGE_WIDTH = 40;
const UNKNOWN_AREA_WIDTH = 1600;
const FALLBACK_IMAGE_WIDTH = 320;
const KEY_STEP = 10;
const KEY_STEP_LARGE = 50;
export const RESIZE_HANDLE_LABEL = '拖动调整图片大小';

function positive(value: unknown): number | null {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof number === 'number' && Number.isFinite(number) && number > 0 ? number : null;
}

/** A dragged or stepped width: at least 40 pixels, at most the writing area (1600 when unknown). */
export function clampImageWidth(width: number, areaWidth: number | null | undefined): number {
  const limit = areaWidth && areaWidth > 0 ? areaWidth : UNKNOWN_AREA_WIDTH;
  return Math.round(Math.min(Math.max(width, MIN_IMAGE_WIDTH), Math.max(limit, MIN_IMAGE_WIDTH)));
}

/**
 * One picture in the writing area: the image, a resize handle and a size label. Pictures of managed
 * images arrive later (hydrateManagedImages sets their src), which is no change of the document.
 */
export class ImageNodeView {
  readonly dom: HTMLElement;
  private readonly picture: HTMLImageElement;
  private readonly handle: HTMLElement;
  private readonly label: HTMLElement;
  private readonly editor: Editor;
  private readonly getPos: NodeViewRendererProps['getPos'];
  private node: ProseMirrorNode;
  private dragStart: { x: number; width: number } | null = null;
  private draggedWidth: number | null = null;

  constructor({ node, editor, getPos }: NodeViewRendererProps) {
    this.node = node;
    this.editor = editor;
    this.getPos = getPos;
    this.dom = document.createElement('span');
    this.dom.className = 'rich-editor-image-node';
    this.dom.contentEditable = 'false';
    this.picture = document.createElement('img');
    this.picture.draggable = false;
    this.handle = document.createElement('span');
    this.handle.className = 'rich-editor-image-node__handle';
    this.handle.setAttribute('role', 'button');
    this.handle.tabIndex = 0;
    this.handle.setAttribute('aria-label', RESIZE_HANDLE_LABEL);
    this.handle.title = RESIZE_HANDLE_LABEL;
    this.label = document.createElement('span');
    this.label.className = 'rich-editor-image-node__size';
    this.dom.append(this.picture, this.handle, this.label);
    this.picture.addEventListener('click', () => this.select());
    this.handle.addEventListener('pointerdown', (event) => this.startResize(event));
    this.handle.addEventListener('pointermove', (event) => this.moveResize(event));
    this.handle.addEventListener('pointerup', () => this.endResize());
    this.handle.addEventListener('pointercancel', () => this.endResize());
    this.handle.addEventListener('keydown', (event) => this.stepResize(event));
    this.draw(null);
  }

  update(node: ProseMirrorNode): boolean {
    if (node.type !== this.node.type) return false;
    const previous = this.node;
    this.node = node;
    this.draw(previous);
    return true;
  }

  selectNode(): void {
    this.dom.classList.add('is-selected');
  }

  deselectNode(): void {
    this.dom.classList.remove('is-selected');
  }

  stopEvent(event: Event): boolean {
    return event.target instanceof Node && this.handle.contains(event.target);
  }

  ignoreMutation(mutation: MutationRecord | { type: 'selection' }): boolean {
    return mutation.type !== 'selection';
  }

  private draw(previous: ProseMirrorNode | null): void {
    const { src, alt, title, width, height, resourceId, nodeId } = this.node.attrs;
    const picture = this.picture;
    if (src) picture.setAttribute('src', src);
    // A managed picture filled in earlier stays until its resource changes.
    else if (!resourceId || previous?.attrs.resourceId !== resourceId) picture.removeAttribute('src');
    setOrRemove(picture, 'data-resource-id', resourceId);
    setOrRemove(picture, 'data-node-id', nodeId);
    setOrRemove(picture, 'alt', alt);
    setOrRemove(picture, 'title', title);
    this.showSize(positive(width), positive(height));
  }

  private showSize(width: number | null, height: number | null): void {
    setOrRemove(this.picture, 'width', width === null ? null : String(Math.round(width)));
    setOrRemove(this.picture, 'height', height === null ? null : String(Math.round(height)));
    this.label.textContent = width === null ? '' : `${Math.round(width)} px`;
  }

  private currentWidth(): number {
    return (
      positive(this.node.attrs.width) ??
      positive(this.picture.getBoundingClientRect().width) ??
      positive(this.picture.naturalWidth) ??
      FALLBACK_IMAGE_WIDTH
    );
  }

  private areaWidth(): number | null {
    return positive(this.editor.view.dom.clientWidth);
  }

  private select(): void {
    const position = this.getPos();
    if (typeof position !== 'number') return;
    this.editor.view.dispatch(this.editor.state.tr.setSelection(NodeSelection.create(this.editor.state.doc, position)));
  }

  private startResize(event: PointerEvent): void {
    event.preventDefault();
    this.select();
    this.dragStart = { x: event.clientX, width: this.currentWidth() };
    this.draggedWidth = null;
    this.handle.setPointerCapture?.(event.pointerId);
  }

  private moveResize(event: PointerEvent): void {
    if (!this.dragStart) return;
    this.draggedWidth = clampImageWidth(this.dragStart.width + event.clientX - this.dragStart.x, this.areaWidth());
    this.showSize(this.draggedWidth, null);
  }

  private endResize(): void {
    if (!this.dragStart) return;
    const width = this.draggedWidth ?? this.dragStart.width;
    this.dragStart = null;
    this.draggedWidth = null;
    this.commitWidth(width);
  }

  private stepResize(event: KeyboardEvent): void {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    const step = event.shiftKey ? KEY_STEP_LARGE : KEY_STEP;
    this.commitWidth(this.currentWidth() + (event.key === 'ArrowLeft' ? -step : step));
  }

  private commitWidth(width: number): void {
    const position = this.getPos();
    if (typeof position !== 'number') return;
    const attrs = { ...this.node.attrs, width: clampImageWidth(width, this.areaWidth()), height: null };
    this.editor.view.dispatch(this.editor.state.tr.setNodeMarkup(position, undefined, attrs));
  }
}

function setOrRemove(element: Element, name: string, value: unknown): void {
  if (value === null || value === undefined || value === '') element.removeAttribute(name);
  else element.setAttribute(name, String(value));
}
