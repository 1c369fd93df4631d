// The recognizer's reading of the editor's nodes: their plain text, whether they hold content,
// their leading characters cut off, and the document cut into numbered lines.
import type { JSONContent } from '@tiptap/core';
import type { RichContentApi } from '@/shared/api';
import { RICH_EDITOR_NAME } from '@/components/richText/richContent';
import { WHITE_SPACE_CLASS } from '@/shared/text';

export interface EntryLine {
  line: number;
  node: JSONContent;
  text: string;
}

// ---- nodes ----

const LINE_BREAK = /\r\n|\r|\n/;
const JOINED_BY_LINE_FEED = new Set(['doc', 'bulletList', 'orderedList', 'listItem', 'table', 'tableRow']);

export function copyNode(node: JSONContent): JSONContent {
  const copy: JSONContent = { ...node };
  if (node.attrs) copy.attrs = { ...node.attrs };
  if (node.marks)
    copy.marks = node.marks.map((mark) => ({ ...mark, ...(mark.attrs ? { attrs: { ...mark.attrs } } : {}) }));
  if (node.content) copy.content = node.content.map(copyNode);
  return copy;
}

export function attributeText(node: JSONContent, name: string): string {
  const value = node.attrs?.[name];
  return typeof value === 'string' ? value : value == null ? '' : String(value);
}

export function nodePlainText(node: JSONContent): string {
  switch (node.type) {
    case 'text':
      return node.text ?? '';
    case 'hardBreak':
      return '\n';
    case 'horizontalRule':
      return '---';
    case 'mathNode':
      return attributeText(node, 'latex');
    case 'image':
      return attributeText(node, 'alt');
    default: {
      const parts = (node.content ?? []).map(nodePlainText).filter((text) => text !== '');
      return parts.join(JOINED_BY_LINE_FEED.has(node.type ?? '') ? '\n' : '');
    }
  }
}

export const NOT_WHITE_SPACE = new RegExp(`[^${WHITE_SPACE_CLASS}]`, 'u');

export function isBlank(text: string): boolean {
  return !NOT_WHITE_SPACE.test(text);
}

// A container's plain text is blank exactly when every child's is, so no text is built here.
export function nodeHasContent(node: JSONContent): boolean {
  switch (node.type) {
    case 'image':
    case 'mathNode':
    case 'table':
    case 'horizontalRule':
      return true;
    case 'text':
      return !isBlank(node.text ?? '');
    case 'hardBreak':
      return false;
    default:
      return (node.content ?? []).some(nodeHasContent);
  }
}

/** Removes n characters from the start of the node's text nodes; formulas and pictures stay whole. */
export function stripLeadingCharacters(node: JSONContent, count: number): JSONContent {
  return stripOwnNode(copyNode(node), count);
}

// The recognizer owns the copy it made of each line, so it strips that copy in place.
export function stripOwnNode(copy: JSONContent, count: number): JSONContent {
  let remaining = count;
  const walk = (current: JSONContent): void => {
    if (current.type === 'text') {
      const text = current.text ?? '';
      const cut = Math.min(remaining, text.length);
      current.text = text.slice(cut);
      remaining -= cut;
      return;
    }
    if (!current.content) return;
    for (const child of current.content) {
      if (remaining <= 0) break;
      walk(child);
    }
    current.content = current.content.filter((child) => child.type !== 'text' || (child.text ?? '') !== '');
  };
  if (remaining > 0) walk(copy);
  return copy;
}

// ---- lines ----

/** The document as a tiptap document with at least one block, or null. */
export function editorBlocks(source: RichContentApi): JSONContent[] | null {
  if (source.schemaVersion !== 2 || source.editor !== RICH_EDITOR_NAME) return null;
  const document = source.document as JSONContent | null | undefined;
  if (!document || typeof document !== 'object' || document.type !== 'doc') return null;
  const blocks = Array.isArray(document.content) ? document.content : [];
  return blocks.length > 0 ? blocks : null;
}

function paragraphOfText(text: string): JSONContent {
  return text === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text }] };
}

function withChildren(block: JSONContent, children: JSONContent[]): JSONContent {
  const { content: _dropped, ...rest } = block;
  return children.length > 0 ? { ...rest, content: children } : rest;
}

function cutAtLineBreaks(block: JSONContent): JSONContent[] {
  const children = block.content ?? [];
  const breaks = children.some(
    (child) => child.type === 'hardBreak' || (child.type === 'text' && LINE_BREAK.test(child.text ?? '')),
  );
  if (!breaks) return [block];
  const pieces: JSONContent[][] = [];
  let current: JSONContent[] = [];
  for (const child of children) {
    if (child.type === 'hardBreak') {
      pieces.push(current);
      current = [];
    } else if (child.type === 'text') {
      const parts = (child.text ?? '').split(LINE_BREAK);
      parts.forEach((part, index) => {
        if (part !== '') current.push({ ...child, text: part });
        if (index < parts.length - 1) {
          pieces.push(current);
          current = [];
        }
      });
    } else {
      current.push(child);
    }
  }
  pieces.push(current);
  return pieces.map((piece) => withChildren(block, piece));
}

export function splitSourceLines(source: RichContentApi): EntryLine[] {
  const blocks = editorBlocks(source)?.map(copyNode) ?? (source.plainText ?? '').split(/\r?\n/).map(paragraphOfText);
  return blocks.flatMap(cutAtLineBreaks).map((node, index) => ({ line: index + 1, node, text: nodePlainText(node) }));
}
