// The review items of an import: rich content from recognised lines, the Word items with their
// first status, the fallback item, the item cap, and the mapping of one Excel row, formulas included.
import type {
  ContentSlot,
  DocxFormulaOccurrenceApi,
  ExcelImportRowApi,
  QuestionBehavior,
  QuestionDuplicateCandidateApi,
  QuestionTypeApi,
  RichContentApi,
  SubjectApi,
  TagApi,
  WordImportStartApi,
} from '@/shared/api';
import { newNodeId } from '@/components/richText/nodeIds';
import { truthOf } from '@/components/questions/questionText';
import { escapeHtml } from '@/components/richText/richContent';
import { localNameKey, trimWhiteSpace } from '@/shared/text';
import { REVIEW_ITEM_LIMIT } from '@/views/documentEntry/handover';
import {
  findQuestionTypeByName,
  isChoiceBehavior,
  questionTypeKey,
  sortQuestionTypes,
} from '@/views/questionTypes/questionTypeTable';
import {
  EMBEDDED_OBJECT,
  FORMULA_TOKEN_END,
  FORMULA_TOKEN_START,
  buildImportLines,
  type ImportLine,
  type ImportTable,
} from './importLines';
import { recognizeImportQuestions } from './importRecognition';
import { cellRichContent, formulaNodeHtml } from './cellFormulas';

export interface ReviewResourceRef {
  nodeId: string;
  resourceId: string;
  contentSlot: ContentSlot;
  optionId: string | null;
}

export type ReviewStatus = 'ok' | 'warning' | 'error';

export interface ReviewItem {
  id: string;
  ordinal: number;
  sourceRowNumber: number | null;
  selected: boolean;
  type: string;
  stem: RichContentApi;
  options: RichContentApi[];
  optionIds: string[];
  answer: RichContentApi;
  explanation: RichContentApi;
  subjectId: string;
  chapterId: string;
  tagIds: string[];
  pendingTagNames: string[];
  resourceRefs: ReviewResourceRef[];
  status: ReviewStatus;
  diagnostic: string | null;
  detectedUnknownTypeName: string | null;
  suggestedBehavior: QuestionBehavior | null;
  duplicateKind: 'none' | 'exact' | 'suspected';
  duplicateCandidate: QuestionDuplicateCandidateApi | null;
  duplicateAction: 'overwrite' | 'skip' | 'keep' | null;
  duplicateChecking: boolean;
  duplicateNeedsCheck: boolean;
  duplicateCheckError: string | null;
}

export const NO_ANSWER_MESSAGE = '题目已识别，但源文档没有提供答案；请人工补充答案后再写入题库。';
export const MISSING_FIELDS_MESSAGE = '自动识别结果缺少题干或分类，请人工补充；这道题暂时不会写入题库。';
export const NOTHING_RECOGNIZED_MESSAGE = '文档中没有识别到可直接拆分的题目，请在这里人工整理后再导入。';
const FORMULA_PLACEHOLDER = '[公式]';

/** Page-made text as rich content: one paragraph per line. */
export function plainRichContent(text: string): RichContentApi {
  const html = text
    .split(/\r?\n/u)
    .map((line) => `<p>${line === '' ? '<br>' : escapeHtml(line)}</p>`)
    .join('');
  return { schemaVersion: 1, html, plainText: text };
}

// ---- Rich content of recognised lines -----------------------------------------------------------

type FormulaIndex = ReadonlyMap<string, DocxFormulaOccurrenceApi>;
const TOKEN = new RegExp(`${FORMULA_TOKEN_START}([0-9a-f-]{36})${FORMULA_TOKEN_END}|${EMBEDDED_OBJECT}`, 'gu');

function renderText(text: string, formulas: FormulaIndex): { html: string; plain: string } {
  let html = '';
  let plain = '';
  let from = 0;
  for (const match of text.matchAll(TOKEN)) {
    const before = text.slice(from, match.index);
    html += escapeHtml(before);
    plain += before;
    const formula = match[1] === undefined ? undefined : formulas.get(match[1]);
    if (formula) {
      html += formulaNodeHtml(formula.latex, formula.nodeId);
      plain += `\\(${formula.latex}\\)`;
    } else {
      html += FORMULA_PLACEHOLDER;
      plain += FORMULA_PLACEHOLDER;
    }
    from = (match.index ?? 0) + match[0].length;
  }
  const rest = text.slice(from);
  return { html: html + escapeHtml(rest), plain: plain + rest };
}

interface RenderContext {
  formulas: FormulaIndex;
  refs: ReviewResourceRef[];
  slot: ContentSlot;
  optionId: string | null;
}

function tableHtml(table: ImportTable, context: RenderContext): string {
  const rows = table.map(
    (row) => `<tr>${row.map((cell) => `<td>${linesHtml(cell, context) || '<p><br></p>'}</td>`).join('')}</tr>`,
  );
  return `<table><tbody>${rows.join('')}</tbody></table>`;
}

function lineHtml(line: ImportLine, context: RenderContext): string {
  const text = renderText(line.text, context.formulas).html;
  const images = line.images.map((image) => {
    context.refs.push({
      nodeId: image.nodeId,
      resourceId: image.resourceId,
      contentSlot: context.slot,
      optionId: context.optionId,
    });
    const alt = trimWhiteSpace(image.originalFilename ?? '') || 'Word 图片';
    const size =
      image.displayWidthPx && image.displayHeightPx
        ? ` width="${image.displayWidthPx}" height="${image.displayHeightPx}"`
        : '';
    return `<img data-resource-id="${escapeHtml(image.resourceId)}" data-node-id="${escapeHtml(image.nodeId)}" alt="${escapeHtml(alt)}"${size}>`;
  });
  const paragraph = text !== '' || images.length > 0 ? `<p>${text}${images.join('')}</p>` : '';
  return paragraph + line.tables.map((table) => tableHtml(table, context)).join('');
}

function linesHtml(lines: readonly ImportLine[], context: RenderContext): string {
  return lines.map((line) => lineHtml(line, context)).join('');
}

function tablePlain(table: ImportTable, formulas: FormulaIndex): string {
  const rows = table.map((row) =>
    row.map((cell) => cell.map((line) => linePlain(line, formulas)).join(' ')).join(' | '),
  );
  return ['[表格]', ...rows].join('\n');
}

function linePlain(line: ImportLine, formulas: FormulaIndex): string {
  const pieces = [
    renderText(line.text, formulas).plain,
    ...line.images.map(() => '[图片]'),
    ...line.tables.map((table) => tablePlain(table, formulas)),
  ];
  return pieces.filter((piece) => piece !== '').join(' ');
}

export function formulaIndex(formulas: readonly DocxFormulaOccurrenceApi[]): FormulaIndex {
  return new Map(formulas.map((formula) => [formula.nodeId, formula]));
}

export function buildImportRichContent(
  lines: readonly ImportLine[],
  formulas: FormulaIndex,
  refs: ReviewResourceRef[],
  slot: ContentSlot,
  optionId: string | null = null,
): RichContentApi {
  const html = linesHtml(lines, { formulas, refs, slot, optionId });
  const plainText = lines
    .map((line) => linePlain(line, formulas))
    .join('\n')
    .trim();
  return { schemaVersion: 1, html, plainText };
}

// ---- Items --------------------------------------------------------------------------------------

export interface ReviewDefaults {
  subjectId: string;
  chapterId: string;
}

/** The subject and chapter the page was opened with, else the first ones. */
export function reviewDefaults(
  subjects: readonly SubjectApi[],
  openedSubjectId: string | null,
  openedChapterId: string | null,
): ReviewDefaults {
  const subject = subjects.find((candidate) => candidate.id === openedSubjectId) ?? subjects[0];
  if (!subject) return { subjectId: '', chapterId: '' };
  const chapter = subject.chapters.find((candidate) => candidate.id === openedChapterId) ?? subject.chapters[0];
  return { subjectId: subject.id, chapterId: chapter?.id ?? '' };
}

function newItem(ordinal: number, type: string, defaults: ReviewDefaults): ReviewItem {
  const empty = plainRichContent('');
  return {
    id: newNodeId(),
    ordinal,
    sourceRowNumber: null,
    selected: true,
    type,
    stem: empty,
    options: [],
    optionIds: [],
    answer: empty,
    explanation: empty,
    subjectId: defaults.subjectId,
    chapterId: defaults.chapterId,
    tagIds: [],
    pendingTagNames: [],
    resourceRefs: [],
    status: 'error',
    diagnostic: null,
    detectedUnknownTypeName: null,
    suggestedBehavior: null,
    duplicateKind: 'none',
    duplicateCandidate: null,
    duplicateAction: null,
    duplicateChecking: false,
    duplicateNeedsCheck: true,
    duplicateCheckError: null,
  };
}

export interface ReviewItemList {
  items: ReviewItem[];
  recognizedCount: number;
  omittedCount: number;
  notice: string | null;
}

function wordStatus(item: ReviewItem): Pick<ReviewItem, 'status' | 'diagnostic'> {
  if (item.answer.plainText === '') return { status: 'error', diagnostic: NO_ANSWER_MESSAGE };
  if (item.stem.plainText === '' || item.subjectId === '' || item.chapterId === '') {
    return { status: 'error', diagnostic: MISSING_FIELDS_MESSAGE };
  }
  return { status: 'ok', diagnostic: null };
}

export function omittedNotice(recognized: number): string | null {
  if (recognized <= REVIEW_ITEM_LIMIT) return null;
  return `这个文档识别到 ${recognized} 个题目；为保证草稿可安全恢复，本次只载入前 ${REVIEW_ITEM_LIMIT} 项，另有 ${recognized - REVIEW_ITEM_LIMIT} 项未载入。请把原文档拆分后再次导入剩余内容。`;
}

export function buildWordReviewItems(
  result: Pick<WordImportStartApi, 'analysis' | 'images' | 'formulas' | 'tables'>,
  types: readonly QuestionTypeApi[],
  defaults: ReviewDefaults,
): ReviewItemList {
  const lines = buildImportLines(result);
  if (lines.length === 0) return { items: [], recognizedCount: 0, omittedCount: 0, notice: null };
  const catalogue = sortQuestionTypes(types);
  const questions = recognizeImportQuestions(lines, catalogue);
  if (questions.length === 0) {
    const item = newItem(1, 'short_answer', defaults);
    item.stem = plainRichContent(result.analysis.visibleText);
    item.diagnostic = NOTHING_RECOGNIZED_MESSAGE;
    return { items: [item], recognizedCount: 0, omittedCount: 0, notice: null };
  }
  const formulas = formulaIndex(result.formulas);
  const items = questions.slice(0, REVIEW_ITEM_LIMIT).map((question, index) => {
    const item = newItem(index + 1, question.type, defaults);
    const defaultOptions = catalogue.find((type) => type.code === question.type)?.defaultOptions ?? [];
    const optionLines =
      question.options.length > 0
        ? question.options
        : defaultOptions.map((text): ImportLine[] => [
            { paragraphIndex: -1, text, images: [], imagePositions: [], tables: [] },
          ]);
    const refs = item.resourceRefs;
    item.stem = buildImportRichContent(question.stemLines, formulas, refs, 'stem');
    item.optionIds = optionLines.map(() => newNodeId());
    item.options = optionLines.map((lines_, option) =>
      buildImportRichContent(lines_, formulas, refs, 'option', item.optionIds[option]),
    );
    item.answer = buildImportRichContent(question.answerLines, formulas, refs, 'answer');
    item.explanation = buildImportRichContent(question.explanationLines, formulas, refs, 'explanation');
    item.detectedUnknownTypeName = question.unknownTypeName;
    item.suggestedBehavior = question.suggestedBehavior;
    return Object.assign(item, wordStatus(item));
  });
  return {
    items,
    recognizedCount: questions.length,
    omittedCount: Math.max(questions.length - REVIEW_ITEM_LIMIT, 0),
    notice: omittedNotice(questions.length),
  };
}

// ---- Excel rows ---------------------------------------------------------------------------------

const TYPE_ALIASES: ReadonlyArray<[string, readonly string[]]> = [
  ['single_choice', ['单选', '单项选择', '单项选择题']],
  ['multiple_choice', ['多选', '多项选择', '多项选择题']],
  ['fill_blank', ['填空']],
  ['true_false', ['判断', '正误', '正误题', '是非', '是非题']],
  ['short_answer', ['简答', '问答题', '解答题']],
];

function guessedBehavior(key: string): QuestionBehavior {
  if (key.includes('多选') || key.includes('多项')) return 'multiple_choice';
  if (key.includes('单选') || key.includes('选择')) return 'single_choice';
  if (key.includes('填空')) return 'fill_blank';
  if (['判断', '正误', '是非'].some((word) => key.includes(word))) return 'single_choice';
  return 'open_response';
}

interface ExcelType {
  type: QuestionTypeApi | undefined;
  unknownTypeName: string | null;
  suggestedBehavior: QuestionBehavior | null;
}

function excelType(name: string, catalogue: readonly QuestionTypeApi[]): ExcelType {
  const key = questionTypeKey(name);
  const aliasCode = TYPE_ALIASES.find(([, aliases]) => aliases.some((alias) => questionTypeKey(alias) === key))?.[0];
  const found =
    catalogue.find((type) => questionTypeKey(type.code) === key) ??
    findQuestionTypeByName(name, catalogue) ??
    catalogue.find((type) => type.code === aliasCode);
  if (found) return { type: found, unknownTypeName: null, suggestedBehavior: null };
  const behavior = guessedBehavior(key);
  const type =
    catalogue.find((candidate) => candidate.isEnabled && candidate.behavior === behavior) ??
    catalogue.find((candidate) => candidate.code === 'short_answer') ??
    catalogue[0];
  return { type, unknownTypeName: trimWhiteSpace(name) || '未填写题型', suggestedBehavior: behavior };
}

const lowerKey = (text: string): string => localNameKey(text);
const LETTER_ANSWER = /^[A-Za-z\s,，、;；]+$/u;

export function normalizeExcelAnswer(answer: string, typeCode: string): string {
  const trimmed = trimWhiteSpace(answer);
  if (typeCode === 'true_false') {
    const truth = truthOf(answer);
    if (truth !== null) return truth ? '正确' : '错误';
  }
  if (trimmed !== '' && LETTER_ANSWER.test(trimmed)) {
    return [...new Set(trimmed.toUpperCase().match(/[A-Z]/gu) ?? [])].join('、');
  }
  return trimmed;
}

function unique(values: readonly string[]): string[] {
  return [...new Set(values)];
}

export type ExcelRowFields = Pick<
  ReviewItem,
  | 'type'
  | 'stem'
  | 'options'
  | 'answer'
  | 'explanation'
  | 'subjectId'
  | 'chapterId'
  | 'tagIds'
  | 'pendingTagNames'
  | 'detectedUnknownTypeName'
  | 'suggestedBehavior'
> & { sourceRowNumber: number };

function excelPlace(row: ExcelImportRowApi, subjects: readonly SubjectApi[], defaults: ReviewDefaults) {
  const subject =
    trimWhiteSpace(row.subjectName) === ''
      ? subjects.find((candidate) => candidate.id === defaults.subjectId)
      : subjects.find((candidate) => lowerKey(candidate.name) === lowerKey(row.subjectName));
  let chapterId = '';
  if (subject && trimWhiteSpace(row.chapterName) !== '') {
    chapterId = subject.chapters.find((chapter) => lowerKey(chapter.name) === lowerKey(row.chapterName))?.id ?? '';
  } else if (subject && subject.id === defaults.subjectId) {
    chapterId = defaults.chapterId;
  }
  return { subjectId: subject?.id ?? '', chapterId };
}

export function mapExcelRow(
  row: ExcelImportRowApi,
  types: readonly QuestionTypeApi[],
  subjects: readonly SubjectApi[],
  tags: readonly TagApi[],
  defaults: ReviewDefaults,
): ExcelRowFields {
  const catalogue = sortQuestionTypes(types);
  const { type, unknownTypeName, suggestedBehavior } = excelType(row.questionType, catalogue);
  const code = type?.code ?? 'short_answer';
  const tagIds: string[] = [];
  const pendingTagNames: string[] = [];
  for (const name of row.tagNames) {
    const tag = tags.find((candidate) => lowerKey(candidate.name) === lowerKey(name));
    if (tag) tagIds.push(tag.id);
    else pendingTagNames.push(name);
  }
  let options = row.options.map(trimWhiteSpace).filter((option) => option !== '');
  if (options.length === 0 && type && type.defaultOptions.length > 0) options = [...type.defaultOptions];
  const withOptions = type !== undefined && isChoiceBehavior(type.behavior);
  return {
    sourceRowNumber: row.rowNumber,
    type: code,
    stem: cellRichContent(trimWhiteSpace(row.stem)),
    options: withOptions ? options.map(cellRichContent) : [],
    answer: cellRichContent(withOptions ? normalizeExcelAnswer(row.answer, code) : trimWhiteSpace(row.answer)),
    explanation: cellRichContent(trimWhiteSpace(row.explanation)),
    ...excelPlace(row, subjects, defaults),
    tagIds: unique(tagIds),
    pendingTagNames: unique(pendingTagNames),
    detectedUnknownTypeName: unknownTypeName,
    suggestedBehavior,
  };
}

export function buildExcelReviewItems(
  analysis: { rows: ExcelImportRowApi[]; sourceItemCount: number; omittedItemCount: number; warnings: string[] },
  types: readonly QuestionTypeApi[],
  subjects: readonly SubjectApi[],
  tags: readonly TagApi[],
  defaults: ReviewDefaults,
): ReviewItemList {
  const items = analysis.rows.map((row, index) => {
    const fields = mapExcelRow(row, types, subjects, tags, defaults);
    const item = Object.assign(newItem(index + 1, fields.type, defaults), fields);
    item.optionIds = fields.options.map(() => newNodeId());
    return item;
  });
  return {
    items,
    recognizedCount: analysis.sourceItemCount,
    omittedCount: analysis.omittedItemCount,
    notice: analysis.warnings.length > 0 ? analysis.warnings.join(' ') : null,
  };
}
