// Recognized lines as the editor's rich content again: its document, its HTML and its plain text.
import type { JSONContent } from '@tiptap/core';
import type { RichContentApi } from '@/shared/api';
import { RICH_EDITOR_NAME, RICH_EDITOR_VERSION, emptyRichContent } from '@/components/richText/richContent';
import { trimWhiteSpace } from '@/shared/text';
import { attributeText, copyNode, nodeHasContent, nodePlainText } from './recognitionNodes';

function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

const MARK_TAGS: Record<string, string> = {
  bold: 'strong',
  italic: 'em',
  underline: 'u',
  strike: 's',
  code: 'code',
  superscript: 'sup',
  subscript: 'sub',
};
const SIMPLE_CONTAINERS: Record<string, string> = {
  paragraph: 'p',
  blockquote: 'blockquote',
  bulletList: 'ul',
  listItem: 'li',
  tableRow: 'tr',
  tableHeader: 'th',
  tableCell: 'td',
};
const IMAGE_ATTRIBUTES: readonly [string, string][] = [
  ['src', 'src'],
  ['alt', 'alt'],
  ['title', 'title'],
  ['data-resource-id', 'resourceId'],
  ['data-node-id', 'nodeId'],
  ['width', 'width'],
  ['height', 'height'],
];

function textHtml(node: JSONContent): string {
  let html = escapeHtml(node.text ?? '');
  for (const mark of node.marks ?? []) {
    const tag = MARK_TAGS[mark.type ?? ''];
    if (tag) html = `<${tag}>${html}</${tag}>`;
    else if (mark.type === 'link' && mark.attrs?.href != null && mark.attrs.href !== '') {
      html = `<a href="${escapeHtml(String(mark.attrs.href))}">${html}</a>`;
    }
  }
  return html;
}

function imageHtml(node: JSONContent): string {
  let html = '<img';
  for (const [name, key] of IMAGE_ATTRIBUTES) {
    const value = node.attrs?.[key];
    if (value == null || value === false || value === '') continue;
    html += value === true ? ` ${name}` : ` ${name}="${escapeHtml(String(value))}"`;
  }
  return `${html}>`;
}

function levelOf(value: unknown, low: number, high: number): number {
  const number = typeof value === 'number' ? value : Number(value);
  return Number.isInteger(number) && number >= low ? Math.min(number, high) : low;
}

export function nodeHtml(node: JSONContent): string {
  const inner = () => (node.content ?? []).map(nodeHtml).join('');
  const type = node.type ?? '';
  switch (type) {
    case 'text':
      return textHtml(node);
    case 'hardBreak':
      return '<br>';
    case 'horizontalRule':
      return '<hr>';
    case 'image':
      return imageHtml(node);
    case 'mathNode': {
      const latex = escapeHtml(attributeText(node, 'latex'));
      return `<span class="math-node" data-latex="${latex}">${latex}</span>`;
    }
    case 'heading': {
      const level = levelOf(node.attrs?.level, 1, 6);
      return `<h${level}>${inner()}</h${level}>`;
    }
    case 'orderedList': {
      const start = levelOf(node.attrs?.start, 1, Number.MAX_SAFE_INTEGER);
      return start === 1 ? `<ol>${inner()}</ol>` : `<ol start="${start}">${inner()}</ol>`;
    }
    case 'codeBlock':
      return `<pre><code>${inner()}</code></pre>`;
    case 'table':
      return `<table><tbody>${inner()}</tbody></table>`;
    default: {
      const tag = SIMPLE_CONTAINERS[type];
      return tag ? `<${tag}>${inner()}</${tag}>` : inner();
    }
  }
}

/** The nodes that have content as one rich-content value of the editor. */
export function richContentFromNodes(nodes: readonly JSONContent[]): RichContentApi {
  return richContentOfOwnNodes(nodes.map(copyNode));
}

export function richContentOfOwnNodes(nodes: JSONContent[]): RichContentApi {
  const kept = nodes.filter(nodeHasContent);
  if (kept.length === 0) return emptyRichContent();
  return {
    schemaVersion: 2,
    editor: RICH_EDITOR_NAME,
    editorVersion: RICH_EDITOR_VERSION,
    document: { type: 'doc', content: kept },
    html: kept.map(nodeHtml).join(''),
    plainText: trimWhiteSpace(kept.map(nodePlainText).join('\n')),
  };
}
