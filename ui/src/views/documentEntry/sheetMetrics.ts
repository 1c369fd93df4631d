// The sheet's zoom and the status bar's counts.
import type { JSONContent } from '@tiptap/core';
import type { RichContentApi } from '@/shared/api';
import { editorBlocks } from './documentTemplateRecognition';

export const ZOOM_MIN = 40;
export const ZOOM_MAX = 150;
export const ZOOM_STEP = 5;
export const ZOOM_START = 75;
// An A4 page in CSS pixels, and what the area around the sheet keeps for itself.
const PAGE_WIDTH = 794;
const PAGE_HEIGHT = 1123;

export function clampZoom(value: number): number {
  const rounded = Math.round((Number.isFinite(value) ? value : 100) / ZOOM_STEP) * ZOOM_STEP;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, rounded));
}

const usable = (size: number | undefined, fallback: number, margin: number) =>
  Math.max(320, (size && size > 0 ? size : fallback) - margin);

export function fitWidthZoom(width?: number): number {
  return clampZoom((usable(width, 920, 54) / PAGE_WIDTH) * 100);
}

export function fitPageZoom(width?: number, height?: number): number {
  return clampZoom(Math.min(usable(width, 920, 54) / PAGE_WIDTH, usable(height, 720, 44) / PAGE_HEIGHT) * 100);
}

function blockLineCount(block: JSONContent): number {
  let lines = 1;
  for (const child of block.content ?? []) {
    if (child.type === 'hardBreak') lines += 1;
    else if (child.type === 'text') lines += (child.text ?? '').split(/\r\n|\r|\n/).length - 1;
  }
  return lines;
}

export function documentCounts(content: RichContentApi): { lines: number; characters: number } {
  const plainText = content.plainText ?? '';
  const blocks = editorBlocks(content);
  const lines = blocks
    ? blocks.reduce((sum, block) => sum + blockLineCount(block), 0)
    : plainText === ''
      ? 1
      : plainText.split(/\r\n|\r|\n/).length;
  return { lines, characters: plainText.length };
}
