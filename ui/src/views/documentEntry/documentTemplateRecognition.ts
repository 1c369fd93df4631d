// Splits a free document typed under an entry template into question drafts. Pure: it sends
// nothing, keeps nothing and never throws; whatever it cannot place becomes a line-numbered issue.
import type { JSONContent } from '@tiptap/core';
import type { DocumentEntryOptionStyleApi, DocumentEntryTemplateConfigApi, RichContentApi } from '@/shared/api';
import { RICH_EDITOR_NAME, RICH_EDITOR_VERSION, emptyRichContent } from '@/components/richText/richContent';
import { newNodeId } from '@/components/richText/nodeIds';
import { WHITE_SPACE_CLASS, trimWhiteSpace } from '@/shared/text';
import { defaultEntryTemplateConfig } from '@/shared/entryTemplates';

/** The name and parser version under which recognised questions reach the import review. */
export const DOCUMENT_ENTRY_SOURCE_FILE_NAME = '文档式批量录入.docx';
export const DOCUMENT_ENTRY_PARSER_VERSION = 'w1-ooxml-images-5';

export { defaultEntryTemplateConfig };

export type QuestionTypeCode = 'single_choice' | 'multiple_choice' | 'fill_blank' | 'true_false' | 'short_answer';

export const QUESTION_TYPE_NAMES: Readonly<Record<QuestionTypeCode, string>> = {
  single_choice: '单选题',
  multiple_choice: '多选题',
  fill_blank: '填空题',
  true_false: '判断题',
  short_answer: '简答题',
};

export interface RecognitionIssue {
  severity: 'error' | 'warning';
  line: number;
  message: string;
}

export interface RecognizedOption {
  id: string;
  position: number;
  content: RichContentApi;
}

export interface RecognizedQuestion {
  ordinal: number;
  sourceLine: number;
  type: QuestionTypeCode;
  draft: {
    type: QuestionTypeCode;
    stem: RichContentApi;
    options: RecognizedOption[];
    answer: RichContentApi;
    explanation: RichContentApi;
  };
  issues: RecognitionIssue[];
}

export interface RecognitionResult {
  questions: RecognizedQuestion[];
  globalIssues: RecognitionIssue[];
  sourceBlockCount: number;
}

export interface EntryLine {
  line: number;
  node: JSONContent;
  text: string;
}

// ---- nodes ----

const WS = `[${WHITE_SPACE_CLASS}]`;
const LEADING_WHITE_SPACE = new RegExp(`^${WS}*`, 'u');
const LINE_BREAK = /\r\n|\r|\n/;
const JOINED_BY_LINE_FEED = new Set(['doc', 'bulletList', 'orderedList', 'listItem', 'table', 'tableRow']);

function copyNode(node: JSONContent): JSONContent {
  const copy: JSONContent = { ...node };
  if (node.attrs) copy.attrs = { ...node.attrs };
  if (node.marks)
    copy.marks = node.marks.map((mark) => ({ ...mark, ...(mark.attrs ? { attrs: { ...mark.attrs } } : {}) }));
  if (node.content) copy.content = node.content.map(copyNode);
  return copy;
}

function attributeText(node: JSONContent, name: string): string {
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

const NOT_WHITE_SPACE = new RegExp(`[^${WHITE_SPACE_CLASS}]`, 'u');

function isBlank(text: string): boolean {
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
function stripOwnNode(copy: JSONContent, count: number): JSONContent {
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

// ---- markers, labels, numbers ----

type Field = 'type' | 'stem' | 'answer' | 'explanation';

const COLON = '[:：]';
const defaultForm = (words: string) => new RegExp(`^${WS}*(?:${words})${WS}*${COLON}${WS}*`, 'u');
const DEFAULT_MARKERS: Record<Field, RegExp> = {
  type: defaultForm('题型|题目类型'),
  stem: defaultForm('题目|题干'),
  answer: defaultForm('答案|正确答案|参考答案'),
  explanation: defaultForm('解析|答案解析|解题思路|评分要点'),
};
const MARKER_KEYS: Record<Field, keyof DocumentEntryTemplateConfigApi> = {
  type: 'typeMarker',
  stem: 'stemMarker',
  answer: 'answerMarker',
  explanation: 'explanationMarker',
};

function leadingWhiteSpaceLength(text: string): number {
  return LEADING_WHITE_SPACE.exec(text)?.[0].length ?? 0;
}

/** Characters taken by the field's marker at the line's start, or -1. */
function matchMarker(text: string, field: Field, config: DocumentEntryTemplateConfigApi): number {
  const marker = config[MARKER_KEYS[field]] as string;
  const lead = leadingWhiteSpaceLength(text);
  if (marker !== '' && text.startsWith(marker, lead)) return lead + marker.length;
  if (config.compatibleDefaultMarkers) {
    const found = DEFAULT_MARKERS[field].exec(text);
    if (found) return found[0].length;
  }
  return -1;
}

const LETTER = '[A-Ha-hＡ-Ｈａ-ｈ]';
const OPTION_FORMS: Record<DocumentEntryOptionStyleApi, RegExp> = {
  letter_dot: new RegExp(`^(${LETTER})${WS}*[.．]${WS}*`, 'u'),
  letter_comma: new RegExp(`^(${LETTER})${WS}*、${WS}*`, 'u'),
  letter_parentheses: new RegExp(`^[（(]${WS}*(${LETTER})${WS}*[）)]${WS}*`, 'u'),
  letter_brackets: new RegExp(`^【${WS}*(${LETTER})${WS}*】${WS}*`, 'u'),
};
const DEFAULT_OPTION_FORM = new RegExp(`^${WS}*(?:选项${WS}*)?(${LETTER})${WS}*[.．、:：）)]${WS}*`, 'u');

export interface OptionLabel {
  letter: string;
  consumed: number;
}

function labelOf(found: RegExpExecArray | null): OptionLabel | null {
  return found ? { letter: found[1].normalize('NFKC').toUpperCase(), consumed: found[0].length } : null;
}

/** The option label at the very start of the text, written in the style. */
export function parseOptionLabel(text: string, optionStyle: DocumentEntryOptionStyleApi): OptionLabel | null {
  const form = Object.hasOwn(OPTION_FORMS, optionStyle) ? OPTION_FORMS[optionStyle] : undefined;
  return form ? labelOf(form.exec(text)) : null;
}

function matchOption(text: string, config: DocumentEntryTemplateConfigApi): OptionLabel | null {
  const lead = leadingWhiteSpaceLength(text);
  const label = parseOptionLabel(text.slice(lead), config.optionStyle);
  if (label) return { letter: label.letter, consumed: lead + label.consumed };
  return config.compatibleDefaultMarkers ? labelOf(DEFAULT_OPTION_FORM.exec(text)) : null;
}

const DEFAULT_SEPARATOR = new RegExp(`^${WS}*(?:-{3,}|={3,}|—{3,})${WS}*$`, 'u');

function isSeparator(text: string, config: DocumentEntryTemplateConfigApi): boolean {
  if (config.questionSeparator !== '' && trimWhiteSpace(text) === config.questionSeparator) return true;
  return config.compatibleDefaultMarkers && DEFAULT_SEPARATOR.test(text);
}

const QUESTION_NUMBER = new RegExp(`^${WS}*([0-9０-９]{1,4})${WS}*([.．、])([ \\t]*)`, 'u');
const DIGIT = /[0-9０-９]/;

/** Characters taken by a leading question number such as "3、", or -1. */
export function parseQuestionNumber(text: string, config: DocumentEntryTemplateConfigApi): number {
  if (config.recognizeQuestionNumbers === false) return -1;
  const found = QUESTION_NUMBER.exec(text);
  if (!found) return -1;
  const next = text.charAt(found[0].length);
  if (next === '' || !NOT_WHITE_SPACE.test(next)) return -1;
  if (found[2] !== '、' && found[3] === '' && DIGIT.test(next)) return -1;
  if (Number(found[1].normalize('NFKC')) === 0) return -1;
  return found[0].length;
}

// ---- answers and types ----

const TYPE_LABELS: ReadonlyMap<string, QuestionTypeCode> = new Map(
  (
    [
      ['single_choice', ['单选题', '单项选择题', '单选']],
      ['multiple_choice', ['多选题', '多项选择题', '多选']],
      ['fill_blank', ['填空题', '填空']],
      ['true_false', ['判断题', '判断', '正误题', '是非题']],
      [
        'short_answer',
        ['简答题', '问答题', '简答', '综合应用题', '综合题', '应用题', '案例分析题', '案例题', '案例分析'],
      ],
    ] as const
  ).flatMap(([code, labels]) => labels.map((label) => [label, code] as const)),
);

const ALL_WHITE_SPACE = new RegExp(`${WS}+`, 'gu');
const LABEL_SEPARATORS = new RegExp(`[${WHITE_SPACE_CLASS},，、;；/|]+`, 'gu');
const LOOKS_LIKE_LABELS = new RegExp(`^[A-H](?:[${WHITE_SPACE_CLASS},，、;；/|]*[A-H])*$`, 'u');

function typeOfLabel(label: string): QuestionTypeCode | null {
  return TYPE_LABELS.get(label.normalize('NFKC').replace(ALL_WHITE_SPACE, '')) ?? null;
}

function answerKey(answer: string): string {
  return trimWhiteSpace(answer.normalize('NFKC').toUpperCase());
}

/** The answer's distinct choice labels when every one names an option with content, else none. */
export function choiceLabels(answer: string, labels: ReadonlySet<string>): string[] {
  const rest = answerKey(answer).replace(LABEL_SEPARATORS, '');
  if (rest === '' || !/^[A-H]+$/.test(rest)) return [];
  const distinct = [...new Set(rest)];
  return distinct.every((letter) => labels.has(letter)) ? distinct : [];
}

function looksLikeChoiceLabels(answer: string): boolean {
  return LOOKS_LIKE_LABELS.test(answerKey(answer));
}

const TRUE_WORDS = new Set(['A', 'T', 'TRUE', '正确', '对', '是', '√']);
const FALSE_WORDS = new Set(['B', 'F', 'FALSE', '错误', '错', '否', '×']);
const TRUE_FALSE_ANSWERS = new Set(['正确', '错误', '对', '错', '√', '×', 'T', 'F']);

function trueFalseValue(answer: string): 'A' | 'B' | null {
  const key = answer.normalize('NFKC').replace(ALL_WHITE_SPACE, '').toUpperCase();
  return TRUE_WORDS.has(key) ? 'A' : FALSE_WORDS.has(key) ? 'B' : null;
}

const FILL_BLANK_STEM = new RegExp(`_{2,}|（${WS}*）|\\(${WS}*\\)|填空`, 'u');
const CHOICE_LIKE: ReadonlySet<QuestionTypeCode> = new Set(['single_choice', 'multiple_choice', 'true_false']);
const isChoice = (type: QuestionTypeCode | null) => type === 'single_choice' || type === 'multiple_choice';

// ---- rich content ----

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

function richContentOfOwnNodes(nodes: JSONContent[]): RichContentApi {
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

// ---- the question under construction ----

type Target = { field: 'stem' | 'answer' | 'explanation' } | { field: 'option'; label: string };

interface WorkingQuestion {
  sourceLine: number;
  explicitType: QuestionTypeCode | null;
  typeLine: number | null;
  stem: JSONContent[];
  options: Map<string, JSONContent[]>;
  answer: JSONContent[];
  explanation: JSONContent[];
  issues: RecognitionIssue[];
  target: Target | null;
}

function newQuestion(line: number): WorkingQuestion {
  return {
    sourceLine: line,
    explicitType: null,
    typeLine: null,
    stem: [],
    options: new Map(),
    answer: [],
    explanation: [],
    issues: [],
    target: null,
  };
}

function holdsLines(question: WorkingQuestion): boolean {
  return (
    question.stem.length > 0 ||
    question.options.size > 0 ||
    question.answer.length > 0 ||
    question.explanation.length > 0
  );
}

function holdsAnything(question: WorkingQuestion): boolean {
  return question.explicitType !== null || holdsLines(question);
}

function linesOf(question: WorkingQuestion, target: Target): JSONContent[] {
  if (target.field !== 'option') return question[target.field];
  let lines = question.options.get(target.label);
  if (!lines) {
    lines = [];
    question.options.set(target.label, lines);
  }
  return lines;
}

const plainTextOf = (nodes: readonly JSONContent[], separator: string) => nodes.map(nodePlainText).join(separator);

function inferQuestionType(question: WorkingQuestion, filledLabels: ReadonlySet<string>): QuestionTypeCode {
  const answer = plainTextOf(question.answer, '');
  if (filledLabels.size >= 2) {
    return choiceLabels(answer, filledLabels).length > 1 ? 'multiple_choice' : 'single_choice';
  }
  if (TRUE_FALSE_ANSWERS.has(trimWhiteSpace(answer.normalize('NFKC')).toUpperCase())) return 'true_false';
  if (FILL_BLANK_STEM.test(plainTextOf(question.stem, '\n'))) return 'fill_blank';
  return 'short_answer';
}

function paragraph(text: string): JSONContent {
  return { type: 'paragraph', content: [{ type: 'text', text }] };
}

class Recognizer {
  readonly questions: RecognizedQuestion[] = [];
  readonly globalIssues: RecognitionIssue[] = [];
  private current: WorkingQuestion | null = null;

  constructor(private readonly config: DocumentEntryTemplateConfigApi) {}

  private open(line: number): WorkingQuestion {
    this.current ??= newQuestion(line);
    return this.current;
  }

  private finishIf(condition: (question: WorkingQuestion) => boolean): void {
    if (this.current && condition(this.current)) this.finish();
  }

  take({ line, node, text }: EntryLine): void {
    const config = this.config;
    if (isBlank(text) && !nodeHasContent(node)) return;
    if (isSeparator(text, config)) return this.finish();

    const typeEnd = matchMarker(text, 'type', config);
    if (typeEnd >= 0) {
      this.finishIf(holdsAnything);
      const question = this.open(line);
      question.typeLine = line;
      const label = trimWhiteSpace(text.slice(typeEnd));
      const type = typeOfLabel(label);
      if (type) question.explicitType = type;
      else if (label !== '') {
        question.issues.push({
          severity: 'warning',
          line,
          message: `无法识别题型“${label}”，将根据选项和答案自动判断。`,
        });
      }
      question.target = null;
      return;
    }

    const stemEnd = matchMarker(text, 'stem', config);
    if (stemEnd >= 0) {
      this.finishIf(
        (q) => q.stem.some(nodeHasContent) && (q.answer.length > 0 || q.explanation.length > 0 || q.options.size > 0),
      );
      const question = this.open(line);
      question.target = { field: 'stem' };
      const number = parseQuestionNumber(text.slice(stemEnd), config);
      const strip = number >= 0 && config.stripRecognizedQuestionNumbers !== false ? stemEnd + number : stemEnd;
      this.addStripped(question.stem, node, strip);
      return;
    }

    const number = parseQuestionNumber(text, config);
    if (number >= 0) {
      this.finishIf(holdsLines);
      const question = this.open(line);
      question.sourceLine = line;
      question.target = { field: 'stem' };
      this.addStripped(question.stem, node, config.stripRecognizedQuestionNumbers === false ? 0 : number);
      return;
    }

    const option = matchOption(text, config);
    if (option) {
      const question = this.open(line);
      question.target = { field: 'option', label: option.letter };
      linesOf(question, question.target).push(stripOwnNode(node, option.consumed));
      return;
    }

    for (const field of ['answer', 'explanation'] as const) {
      const end = matchMarker(text, field, config);
      if (end < 0) continue;
      const question = this.open(line);
      question.target = { field };
      this.addStripped(question[field], node, end);
      return;
    }

    if (this.current?.target) {
      linesOf(this.current, this.current.target).push(node);
      return;
    }
    this.globalIssues.push({
      severity: 'warning',
      line,
      message: `第 ${line} 行不在当前模板的题目、选项、答案或解析字段中，未参与识别。`,
    });
  }

  private addStripped(lines: JSONContent[], node: JSONContent, count: number): void {
    const rest = count > 0 ? stripOwnNode(node, count) : node;
    if (nodeHasContent(rest)) lines.push(rest);
  }

  finish(): void {
    const question = this.current;
    this.current = null;
    if (!question || !holdsAnything(question)) return;
    const { stemMarker, answerMarker } = this.config;
    const filled = new Map([...question.options].filter(([, lines]) => lines.some(nodeHasContent)));
    const filledLabels = new Set(filled.keys());
    const explicit = question.explicitType;
    const type = explicit ?? inferQuestionType(question, filledLabels);
    const q = question.sourceLine;
    const t = question.typeLine ?? q;
    const answerText = plainTextOf(question.answer, '');
    const issues = question.issues;
    const add = (severity: RecognitionIssue['severity'], line: number, message: string) =>
      issues.push({ severity, line, message });

    if (isChoice(explicit)) {
      if (question.options.size < 2) {
        add('error', t, '题型已经明确为选择题，但识别到的选项不足两个；请在审查页补全选项。');
      }
      for (const label of question.options.keys()) {
        if (!filledLabels.has(label)) add('error', q, `选项 ${label} 没有内容，请在审查页补充或删除该选项。`);
      }
    }
    if (explicit === null) {
      add('warning', t, `未提供有效题型，软件自动识别为“${QUESTION_TYPE_NAMES[type]}”。`);
      if (filled.size >= 2 && choiceLabels(answerText, filledLabels).length === 0) {
        add('warning', q, '识别到了选项，但答案不是纯选项编号格式，暂时按单选题处理，请在审查页确认。');
      } else if (type === 'short_answer' && filled.size < 2 && looksLikeChoiceLabels(answerText)) {
        add('warning', q, '答案看起来像选择题编号，但没有识别到至少两个非空选项，暂时按简答题处理。');
      }
    }
    if (!question.stem.some(nodeHasContent)) add('error', q, `没有识别到“${stemMarker}”后的题干内容。`);
    const answerFilled = question.answer.some(nodeHasContent);
    if (!answerFilled) add('error', q, `没有识别到“${answerMarker}”后的答案内容。`);
    if (!CHOICE_LIKE.has(type) && filled.size > 0) {
      add('warning', q, '当前题型不是选择题，但识别到了选项，请在审查页确认题型。');
    }

    let chosen: [string, JSONContent[]][];
    if (type === 'true_false') {
      chosen = [
        ['A', [paragraph('正确')]],
        ['B', [paragraph('错误')]],
      ];
    } else if (isChoice(explicit)) chosen = [...question.options];
    else if (isChoice(type)) chosen = [...filled];
    else chosen = [];
    chosen.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    const options = chosen.map(([, lines], position) => ({
      id: newNodeId(),
      position,
      content: richContentOfOwnNodes(lines),
    }));

    let answer = richContentOfOwnNodes(question.answer);
    if (type === 'true_false' && answerFilled) {
      const value = trueFalseValue(answerText);
      if (value) answer = richContentOfOwnNodes([paragraph(value)]);
      else add('error', q, '判断题答案无法识别，请使用“正确/错误”“对/错”“T/F”或“A/B”。');
    }

    this.questions.push({
      ordinal: this.questions.length + 1,
      sourceLine: q,
      type,
      draft: {
        type,
        stem: richContentOfOwnNodes(question.stem),
        options,
        answer,
        explanation: richContentOfOwnNodes(question.explanation),
      },
      issues,
    });
  }
}

export function recognizeDocumentQuestions(
  source: RichContentApi,
  config: DocumentEntryTemplateConfigApi = defaultEntryTemplateConfig,
): RecognitionResult {
  const lines = splitSourceLines(source);
  const recognizer = new Recognizer(config);
  for (const line of lines) recognizer.take(line);
  recognizer.finish();
  if (recognizer.questions.length === 0 && !isBlank(source.plainText ?? '')) {
    recognizer.globalIssues.push({
      severity: 'error',
      line: 1,
      message: `没有找到“${config.typeMarker}”“${config.stemMarker}”“${config.answerMarker}”等模板标签，请按照编辑区内的灰色模板提示逐行输入。`,
    });
  }
  return { questions: recognizer.questions, globalIssues: recognizer.globalIssues, sourceBlockCount: lines.length };
}
