// Entry templates in the page: the built-in fallback, the grey guide text, the form's own check,
// the list kept in step with the dialog, and the conversion of a document's markers.
import type { JSONContent } from '@tiptap/core';
import type {
  DocumentEntryOptionStyleApi,
  DocumentEntryTemplateApi,
  DocumentEntryTemplateConfigApi,
  DocumentQuestionDraftItemApi,
  DocumentQuestionDraftRecordApi,
  RichContentApi,
} from '@/shared/api';
import { richContentFromLines } from '@/components/richText/richContent';
import { WHITE_SPACE_CLASS, countCharacters, trimWhiteSpace } from '@/shared/text';
import { editorBlocks, parseOptionLabel } from './documentTemplateRecognition';
import {
  BUILT_IN_TEMPLATE_ID,
  ENTRY_MARKERS as MARKERS,
  OPTION_STYLES,
  builtInEntryTemplate,
  checkEntryTemplateConfig,
  normalizeEntryTemplateConfig,
  type FilledEntryTemplateConfig,
} from '@/shared/entryTemplates';

export {
  BUILT_IN_TEMPLATE_ID,
  OPTION_STYLES,
  builtInEntryTemplate,
  checkEntryTemplateConfig,
  normalizeEntryTemplateConfig,
  type FilledEntryTemplateConfig,
};

export function formatOptionLabel(optionStyle: DocumentEntryOptionStyleApi, letter: string): string {
  switch (optionStyle) {
    case 'letter_comma':
      return `${letter}、`;
    case 'letter_parentheses':
      return `（${letter}）`;
    case 'letter_brackets':
      return `【${letter}】`;
    default:
      return `${letter}. `;
  }
}

/** The grey hint of an empty entry page under this configuration. */
export function entryTemplateGuideText(config: DocumentEntryTemplateConfigApi): string {
  const c = config;
  const options = ['A', 'B', 'C', 'D'].map(
    (letter) => `${formatOptionLabel(c.optionStyle, letter)}${c.optionPrompt} ${letter}（选择题时填写）`,
  );
  const separator = c.questionSeparator === '' ? [''] : ['', c.questionSeparator, ''];
  const secondStem = c.recognizeQuestionNumbers === false ? `${c.stemMarker}${c.stemPrompt}` : `2. ${c.stemPrompt}`;
  return [
    `${c.typeMarker}可不填，软件会根据选项和答案自动识别`,
    `${c.stemMarker}${c.stemPrompt}`,
    ...options,
    `${c.answerMarker}A`,
    `${c.explanationMarker}${c.explanationPrompt}`,
    ...separator,
    `${c.typeMarker}可不填`,
    secondStem,
    `${c.answerMarker}${c.answerPrompt}`,
    `${c.explanationMarker}${c.explanationPrompt}`,
  ]
    .join('\n')
    .replace(/\n{3,}/g, '\n\n');
}

// ---- the form's check ----

/** What the dialog's form says before anything is sent: the name first, then the configuration. */
export function entryTemplateFormError(name: string, config: DocumentEntryTemplateConfigApi): string {
  const trimmed = trimWhiteSpace(name);
  if (trimmed === '') return '请填写模板名称。';
  if (countCharacters(trimmed) > 40) return '模板名称不能超过 40 个字符。';
  return checkEntryTemplateConfig(config);
}

// ---- the page's list ----

/** The list after a save or a new default: a default clears the others' marks first. */
export function withTemplate(
  templates: readonly DocumentEntryTemplateApi[],
  template: DocumentEntryTemplateApi,
): DocumentEntryTemplateApi[] {
  const list = template.isDefault ? templates.map((item) => ({ ...item, isDefault: false })) : [...templates];
  const index = list.findIndex((item) => item.id === template.id);
  if (index >= 0) list[index] = template;
  else list.push(template);
  return list;
}

/** The list after a deletion; deleting the default makes the built-in template the default again. */
export function withoutTemplate(
  templates: readonly DocumentEntryTemplateApi[],
  id: string,
): DocumentEntryTemplateApi[] {
  const removed = templates.find((item) => item.id === id);
  const list = templates.filter((item) => item.id !== id);
  return removed?.isDefault ? list.map((item) => ({ ...item, isDefault: item.isBuiltIn })) : list;
}

/** The template a version 3 draft was typed under, as it was then. */
export function snapshotTemplate(record: DocumentQuestionDraftRecordApi): DocumentEntryTemplateApi | null {
  const { templateId, templateNameSnapshot, templateConfigSnapshot } = record.payload;
  if (!templateId || templateNameSnapshot == null || !templateConfigSnapshot) return null;
  return {
    id: templateId,
    name: templateNameSnapshot,
    config: { ...templateConfigSnapshot },
    isBuiltIn: templateId === BUILT_IN_TEMPLATE_ID,
    isDefault: false,
    createdAt: record.createdAt,
    updatedAt: record.updatedAt,
  };
}

// ---- older drafts ----

function prefixedLines(prefix: string, text: string): string[] {
  const [first = '', ...rest] = text.split(/\r\n|\r|\n/);
  return [prefix + first, ...rest];
}

/** The fixed question blocks of an older draft as one document under the built-in markers. */
export function documentFromDraftItems(
  items: readonly DocumentQuestionDraftItemApi[],
  typeName: (code: string) => string,
): RichContentApi {
  const lines: string[] = [];
  items.forEach(({ payload }, index) => {
    if (index > 0) lines.push('');
    lines.push(`题型：${typeName(payload.type)}`);
    lines.push(...prefixedLines('题目：', payload.stem.plainText));
    payload.options.forEach((option, place) =>
      lines.push(...prefixedLines(`${String.fromCharCode(65 + place)}. `, option.content.plainText)),
    );
    lines.push(...prefixedLines('答案：', payload.answer.plainText));
    if (payload.explanation.plainText !== '') lines.push(...prefixedLines('解析：', payload.explanation.plainText));
  });
  return richContentFromLines(lines);
}

// ---- converting markers between templates ----

interface LineChange {
  consumed: number;
  replacement: string;
}

const LEADING_WHITE_SPACE = new RegExp(`^[${WHITE_SPACE_CLASS}]*`, 'u');

/** How one line is rewritten from the old template's own forms to the new one's, or null. */
export function convertEntryLine(
  text: string,
  from: DocumentEntryTemplateConfigApi,
  to: DocumentEntryTemplateConfigApi,
): LineChange | null {
  const lead = LEADING_WHITE_SPACE.exec(text)?.[0] ?? '';
  const rest = text.slice(lead.length);
  for (const [key] of MARKERS) {
    if (from[key] !== '' && rest.startsWith(from[key])) {
      return { consumed: lead.length + from[key].length, replacement: lead + to[key] };
    }
  }
  const label = parseOptionLabel(rest, from.optionStyle);
  if (label) {
    return {
      consumed: lead.length + label.consumed,
      replacement: lead + formatOptionLabel(to.optionStyle, label.letter),
    };
  }
  if (from.questionSeparator !== '' && trimWhiteSpace(rest) === from.questionSeparator) {
    return { consumed: text.length, replacement: to.questionSeparator };
  }
  return null;
}

function changes(text: string, change: LineChange | null): change is LineChange {
  return change !== null && text.slice(0, change.consumed) !== change.replacement;
}

function convertTextLines(
  text: string,
  from: DocumentEntryTemplateConfigApi,
  to: DocumentEntryTemplateConfigApi,
): { text: string; count: number } {
  let count = 0;
  const parts = text.split(/(\r\n|\r|\n)/);
  for (let index = 0; index < parts.length; index += 2) {
    const change = convertEntryLine(parts[index], from, to);
    if (!changes(parts[index], change)) continue;
    parts[index] = change.replacement + parts[index].slice(change.consumed);
    count += 1;
  }
  return { text: parts.join(''), count };
}

// One run of inline nodes between hard breaks; its text is that of its text nodes.
function convertSegment(
  segment: JSONContent[],
  from: DocumentEntryTemplateConfigApi,
  to: DocumentEntryTemplateConfigApi,
): { nodes: JSONContent[]; converted: boolean } {
  const text = segment.map((node) => (node.type === 'text' ? (node.text ?? '') : '')).join('');
  const change = convertEntryLine(text, from, to);
  if (!changes(text, change)) return { nodes: segment, converted: false };
  const first = segment.findIndex((node) => node.type === 'text');
  if (first < 0) return { nodes: [{ type: 'text', text: change.replacement }, ...segment], converted: true };
  let remaining = change.consumed;
  const nodes = segment.map((node, index) => {
    if (node.type !== 'text') return node;
    const own = node.text ?? '';
    const cut = Math.min(remaining, own.length);
    remaining -= cut;
    const left = own.slice(cut);
    return { ...node, text: index === first ? change.replacement + left : left };
  });
  return { nodes: nodes.filter((node) => node.type !== 'text' || node.text !== ''), converted: true };
}

function convertBlock(
  block: JSONContent,
  from: DocumentEntryTemplateConfigApi,
  to: DocumentEntryTemplateConfigApi,
): { block: JSONContent; count: number } {
  const children = block.content;
  if (!children || children.length === 0) return { block, count: 0 };
  const out: JSONContent[] = [];
  let segment: JSONContent[] = [];
  let count = 0;
  const close = () => {
    if (segment.length === 0) return;
    const result = convertSegment(segment, from, to);
    out.push(...result.nodes);
    if (result.converted) count += 1;
    segment = [];
  };
  for (const child of children) {
    if (child.type === 'hardBreak') {
      close();
      out.push(child);
    } else if (child.type === 'text' && /\r|\n/.test(child.text ?? '')) {
      close();
      const result = convertTextLines(child.text ?? '', from, to);
      out.push({ ...child, text: result.text });
      count += result.count;
    } else {
      segment.push(child);
    }
  }
  close();
  return { block: { ...block, content: out }, count };
}

/**
 * The document with each line's leading marker, option label or separator rewritten from the old
 * template's own forms to the new one's, and the number of lines that changed. The HTML stays as
 * it was: the editor writes it afresh from the document.
 */
export function convertEntryMarkers(
  source: RichContentApi,
  from: DocumentEntryTemplateConfigApi,
  to: DocumentEntryTemplateConfigApi,
): { content: RichContentApi; count: number } {
  const plain = convertTextLines(source.plainText ?? '', from, to);
  const blocks = editorBlocks(source);
  if (!blocks) return { content: { ...source, plainText: plain.text }, count: plain.count };
  let count = 0;
  const converted = blocks.map((block) => {
    const result = convertBlock(block, from, to);
    count += result.count;
    return result.block;
  });
  const document = { ...(source.document as JSONContent), content: converted };
  return { content: { ...source, document, plainText: plain.text }, count };
}
