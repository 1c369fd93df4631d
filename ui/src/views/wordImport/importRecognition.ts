// Splits the lines of a Word import into questions: sections, numbers, the answer and
// explanation parts at the end of the document, options, and the type each question gets.
import type { QuestionBehavior, QuestionTypeApi } from '@/shared/api';
import { trimWhiteSpace } from '@/shared/text';
import {
  FALLBACK_QUESTION_TYPES,
  findQuestionTypeByName,
  sortQuestionTypes,
} from '@/views/questionTypes/questionTypeTable';
import { lineHasContent, sliceLine, type ImportLine } from './importLines';

export type ImportSection = 'choice' | 'fill_blank' | 'true_false' | 'short_answer' | 'case_analysis' | 'application';

export interface ImportQuestionBlock {
  section: ImportSection | null;
  sourceNumber: number;
  lines: ImportLine[];
  explicitType: string | null;
  unknownTypeName: string | null;
}

export interface RecognizedImportQuestion {
  section: ImportSection | null;
  sourceNumber: number;
  type: string;
  stemLines: ImportLine[];
  options: ImportLine[][];
  answerLines: ImportLine[];
  explanationLines: ImportLine[];
  unknownTypeName: string | null;
  suggestedBehavior: QuestionBehavior | null;
}

type Catalogue = readonly QuestionTypeApi[];

const nfkc = (text: string): string => text.normalize('NFKC');
const withoutWhiteSpace = (text: string): string => text.replace(/\s+/gu, '');
const compactKey = (text: string): string => withoutWhiteSpace(nfkc(text));

// ---- Headings and numbers -----------------------------------------------------------------------

const ANSWER_HEADING =
  /^\s*(?:参考答案[与及]评分要点|参考答案及解析|试题参考答案|参考答案与解析|参考答案)\s*[:：]?\s*$/u;
const EXPLANATION_HEADING = /^\s*(?:题目解析|试题解析|答案解析|解析)\s*[:：]?\s*$/u;

const SECTION_NUMBERING = /^\s*(?:[一二三四五六七八九十]+\s*[、.]|第\s*[一二三四五六七八九十]+\s*(?:部分|大题))/u;
const SECTION_WORDS: ReadonlyArray<[ImportSection, readonly string[]]> = [
  ['choice', ['选择题', '单选题', '多选题']],
  ['fill_blank', ['填空题']],
  ['true_false', ['判断题', '正误题', '是非题']],
  ['short_answer', ['简答题', '解答题']],
  ['case_analysis', ['案例分析题', '案例题']],
  ['application', ['综合应用题', '综合题', '应用题']],
];
const HEADING_TYPE_NAME = /^([^：:（(]{0,23}?题)(?=\s|[:：（(]|$)/u;
const EXPECTED_COUNT = /(?:共|备选)\s*(\d+)\s*(?:个\s*)?(?:小题|题|道)/u;
const EXPECTED_COUNT_BY_KIND = /(\d+)\s*道\s*(?:选择|简答|案例|综合)/u;

export interface SectionHeading {
  section: ImportSection;
  explicitType: string | null;
  unknownTypeName: string | null;
  expectedCount: number | null;
}

function headingTypeName(text: string): string | null {
  const rest = text.replace(SECTION_NUMBERING, '').trim();
  const run = HEADING_TYPE_NAME.exec(rest)?.[1];
  if (run === undefined) return null;
  const pieces = run
    .split(/[/／]/u)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
  return pieces.length > 0 ? pieces[pieces.length - 1] : null;
}

function sectionOfBehavior(behavior: string): ImportSection {
  if (behavior === 'single_choice' || behavior === 'multiple_choice') return 'choice';
  return behavior === 'fill_blank' ? 'fill_blank' : 'short_answer';
}

function expectedCount(text: string): number | null {
  const match = EXPECTED_COUNT.exec(text) ?? EXPECTED_COUNT_BY_KIND.exec(text);
  return match ? Number(match[1]) : null;
}

// NFKC keeps these first characters, so most lines are turned away before normalising.
const MAY_BE_HEADING = /^\s*[一二三四五六七八九十第]/u;

export function parseSectionHeading(lineText: string, catalogue: Catalogue): SectionHeading | null {
  if (!MAY_BE_HEADING.test(lineText)) return null;
  const text = nfkc(lineText);
  if (!SECTION_NUMBERING.test(text)) return null;
  let section = SECTION_WORDS.find(([, words]) => words.some((word) => text.includes(word)))?.[0] ?? null;
  let explicitType: string | null = null;
  let unknownTypeName: string | null = null;
  const typeName = headingTypeName(text);
  if (typeName !== null && typeName !== '选择题') {
    const found = findQuestionTypeByName(typeName, catalogue);
    if (found && !found.isBuiltin) {
      explicitType = found.code;
      section = sectionOfBehavior(found.behavior);
    } else if (!found && section === null) {
      unknownTypeName = typeName;
      section = 'short_answer';
    }
  }
  if (section === null) return null;
  return { section, explicitType, unknownTypeName, expectedCount: expectedCount(text) };
}

const ARABIC_NUMBER = /^\s*(\d{1,4})\s*[.．、](?!\d)\s*/u;
const WRITTEN_NUMBER = /^\s*第\s*(\d+|[一二三四五六七八九十百]+)\s*题\s*[.．、:：]?\s*/u;
const CHINESE_DIGITS = '一二三四五六七八九';

export function chineseNumberValue(numerals: string): number {
  let total = 0;
  let pending = 0;
  for (const numeral of numerals) {
    const digit = CHINESE_DIGITS.indexOf(numeral) + 1;
    if (digit > 0) pending = digit;
    else {
      total += (pending || 1) * (numeral === '百' ? 100 : 10);
      pending = 0;
    }
  }
  return total + pending;
}

export interface QuestionNumber {
  number: number;
  /** Where the remainder starts in the line text. */
  end: number;
}

export function parseQuestionNumber(text: string): QuestionNumber | null {
  const arabic = ARABIC_NUMBER.exec(text);
  if (arabic) return { number: Number(arabic[1]), end: arabic[0].length };
  const written = WRITTEN_NUMBER.exec(text);
  if (!written) return null;
  const number = /^\d+$/u.test(written[1]) ? Number(written[1]) : chineseNumberValue(written[1]);
  return number > 0 ? { number, end: written[0].length } : null;
}

// ---- Labels and markers -------------------------------------------------------------------------

const ANSWER_LABEL = /^\s*(?:参考要点|参考答案|答案|评分要点|答)\s*[:：]/u;
const EXPLANATION_LABEL = /^\s*(?:题目解析|答案解析|解析)\s*[:：]/u;
const NOTE_LINE = /^\s*(?:说明|注意(?:事项)?|答题要求|本大题|每题|考点覆盖|正式组卷时)\s*[:：]/u;
const OPTION_MARKER = /[A-Ha-hＡ-Ｈａ-ｈ]\s*[.．、:：)）]\s*/gu;
const NOT_FILLED = /^\(\s*未填写\s*\)[。.]?$/u;

/** The line after its label, or null when it has none. */
function afterLabel(line: ImportLine, label: RegExp): ImportLine | null {
  const match = label.exec(line.text);
  return match ? sliceLine(line, match[0].length) : null;
}

const hasAttachments = (line: ImportLine): boolean => line.images.length > 0 || line.tables.length > 0;
const isNoteLine = (line: ImportLine): boolean => !hasAttachments(line) && NOTE_LINE.test(line.text);

interface OptionMarker {
  label: string;
  start: number;
  end: number;
}

export function findOptionMarkers(text: string): OptionMarker[] {
  const markers: OptionMarker[] = [];
  for (const match of text.matchAll(OPTION_MARKER)) {
    const start = match.index ?? 0;
    if (start > 0 && /[A-Za-z0-9]/u.test(text[start - 1])) continue;
    markers.push({ label: nfkc(match[0][0]).toUpperCase(), start, end: start + match[0].length });
  }
  return markers;
}

/** The line cut to `[start, end)`, with only the images that `owns` accepts. */
function pieceOf(line: ImportLine, start: number, end: number, owns: (position: number) => boolean): ImportLine {
  if (line.images.length === 0 && line.tables.length === 0) return sliceLine(line, start, end);
  const images = line.images.filter((_, index) => owns(line.imagePositions[index]));
  const positions = line.imagePositions.filter((position) => owns(position));
  return sliceLine({ ...line, images, imagePositions: positions, tables: [] }, start, end);
}

// ---- Parts of the document ----------------------------------------------------------------------

interface DocumentParts {
  questions: ImportLine[];
  answers: ImportLine[];
  explanations: ImportLine[];
}

function partBetween(lines: ImportLine[], heading: number, other: number): ImportLine[] {
  if (heading < 0) return [];
  return lines.slice(heading + 1, other > heading ? other : lines.length);
}

function splitParts(lines: ImportLine[]): DocumentParts {
  const isHeading = (pattern: RegExp) => (line: ImportLine) => !hasAttachments(line) && pattern.test(line.text);
  const answer = lines.findIndex(isHeading(ANSWER_HEADING));
  const explanation = lines.findIndex(isHeading(EXPLANATION_HEADING));
  const firstHeading = Math.min(...[answer, explanation].filter((index) => index >= 0), lines.length);
  return {
    questions: lines.slice(0, firstHeading),
    answers: partBetween(lines, answer, explanation),
    explanations: partBetween(lines, explanation, answer),
  };
}

// ---- Blocks -------------------------------------------------------------------------------------

function groupBlocks(lines: ImportLine[], catalogue: Catalogue): ImportQuestionBlock[] {
  const blocks: ImportQuestionBlock[] = [];
  let heading: SectionHeading | null = null;
  let block: ImportQuestionBlock | null = null;
  let pending: ImportLine[] = [];
  let numbered = false;

  const newBlock = (sourceNumber: number, blockLines: ImportLine[]): ImportQuestionBlock => ({
    section: heading?.section ?? null,
    sourceNumber,
    lines: blockLines,
    explicitType: heading?.explicitType ?? null,
    unknownTypeName: heading?.unknownTypeName ?? null,
  });
  const closeBlock = () => {
    if (block && block.lines.some(lineHasContent)) blocks.push(block);
    block = null;
  };
  const flushPending = () => {
    const kept = pending.filter((line) => !isNoteLine(line) && lineHasContent(line));
    if (kept.length > 0) blocks.push(newBlock(1, kept));
    pending = [];
  };

  for (const line of lines) {
    const section = parseSectionHeading(line.text, catalogue);
    if (section) {
      closeBlock();
      if (!numbered && heading?.expectedCount === 1) flushPending();
      heading = section;
      pending = [];
      numbered = false;
      continue;
    }
    const number = parseQuestionNumber(line.text);
    if (number) {
      closeBlock();
      if (heading && !numbered && number.number === 2 && (heading.expectedCount ?? 0) >= 2) flushPending();
      else pending = [];
      numbered = true;
      const first = sliceLine(line, number.end);
      block = newBlock(number.number, first.text !== '' || line.images.length > 0 ? [first] : []);
      continue;
    }
    if (block) (block as ImportQuestionBlock).lines.push(line);
    else pending.push(line);
  }
  closeBlock();
  if (!numbered && ((heading as SectionHeading | null)?.expectedCount === 1 || blocks.length === 0)) flushPending();
  return blocks;
}

// ---- Answer and explanation parts ---------------------------------------------------------------

type PartMap = Map<string, ImportLine[]>;

const partKey = (section: ImportSection | null, number: number): string => `${section ?? 'unsectioned'}#${number}`;

const blockTexts = new WeakMap<ImportQuestionBlock, string>();

function blockText(block: ImportQuestionBlock): string {
  let text = blockTexts.get(block);
  if (text === undefined) {
    text = compactKey(block.lines.map((line) => line.text).join(''));
    blockTexts.set(block, text);
  }
  return text;
}

type BlocksByNumber = ReadonlyMap<number, ImportQuestionBlock[]>;

function blocksByNumber(blocks: readonly ImportQuestionBlock[]): BlocksByNumber {
  const index = new Map<number, ImportQuestionBlock[]>();
  for (const block of blocks) index.set(block.sourceNumber, [...(index.get(block.sourceNumber) ?? []), block]);
  return index;
}

function prefixRelated(a: string, b: string): boolean {
  return a.startsWith(b) || b.startsWith(a);
}

function sectionOfNumber(blocks: BlocksByNumber, number: number, remainder: string): ImportSection | null {
  const candidates = blocks.get(number) ?? [];
  if (candidates.length === 1) return candidates[0].section;
  const key = compactKey(remainder);
  if ([...key].length < 4) return null;
  return candidates.find((block) => prefixRelated(blockText(block), key))?.section ?? null;
}

function repeatsQuestion(
  blocks: BlocksByNumber,
  number: number,
  section: ImportSection | null,
  remainder: string,
): boolean {
  const key = compactKey(remainder);
  if ([...key].length < 4) return false;
  return (blocks.get(number) ?? []).some(
    (block) => (section === null || block.section === section) && prefixRelated(blockText(block), key),
  );
}

const COMPACT_ANSWER = /(?<=^|\s)(\d{1,4})\s*[.、]\s*([A-H](?:(?:\s*[,，、/]\s*|\s*)[A-H])*)(?![A-Z])/gu;

function compactAnswers(text: string): Array<{ number: number; answer: string }> {
  const upper = nfkc(text).toUpperCase();
  return [...upper.matchAll(COMPACT_ANSWER)].map((match) => ({
    number: Number(match[1]),
    answer: match[2].replace(/[^A-H]/gu, ''),
  }));
}

interface PartEntry {
  key: string;
  lines: ImportLine[];
  accepting: boolean;
}

function readPart(lines: ImportLine[], blocks: BlocksByNumber, kind: 'answer' | 'explanation'): PartMap {
  const stored: PartMap = new Map();
  const label = kind === 'answer' ? ANSWER_LABEL : EXPLANATION_LABEL;
  let section: ImportSection | null = null;
  let entry: PartEntry | null = null;
  const finish = () => {
    if (entry && entry.lines.length > 0) stored.set(entry.key, entry.lines);
    entry = null;
  };
  const keeps = (line: ImportLine) =>
    line.text !== '' || line.images.length > 0 || (kind === 'explanation' && line.tables.length > 0);

  for (const line of lines) {
    const heading = parseSectionHeading(line.text, FALLBACK_QUESTION_TYPES);
    if (heading) {
      finish();
      section = heading.section;
      continue;
    }
    if (kind === 'answer' && (section === null || section === 'choice')) {
      const compact = compactAnswers(line.text);
      if (compact.length > 0) {
        finish();
        for (const { number, answer } of compact) {
          if (number === 0 || answer === '') continue;
          const owner = section ?? sectionOfNumber(blocks, number, '') ?? 'choice';
          stored.set(partKey(owner, number), [
            { paragraphIndex: -1, text: answer, images: [], imagePositions: [], tables: [] },
          ]);
        }
        continue;
      }
    }
    const number = parseQuestionNumber(line.text);
    if (number) {
      finish();
      const remainder = sliceLine(line, number.end);
      const owner = section ?? sectionOfNumber(blocks, number.number, remainder.text);
      const opened: PartEntry = { key: partKey(owner, number.number), lines: [], accepting: kind === 'explanation' };
      entry = opened;
      const labelled = afterLabel(remainder, label);
      if (labelled) {
        opened.accepting = true;
        if (keeps(labelled)) opened.lines.push(labelled);
      } else if (
        keeps(remainder) &&
        (kind === 'explanation' || !repeatsQuestion(blocks, number.number, owner, remainder.text))
      ) {
        opened.accepting = true;
        opened.lines.push(remainder);
      }
      continue;
    }
    const current = entry as PartEntry | null;
    if (!current) continue;
    const labelled = afterLabel(line, label);
    if (labelled) {
      current.accepting = true;
      if (keeps(labelled)) current.lines.push(labelled);
    } else if (current.accepting) {
      current.lines.push(line);
    }
  }
  finish();
  return stored;
}

// ---- One question -------------------------------------------------------------------------------

interface BuiltQuestion {
  stem: ImportLine[];
  options: Map<string, ImportLine[]>;
  answer: ImportLine[];
  explanation: ImportLine[];
}

function addMarkedLine(line: ImportLine, markers: OptionMarker[], built: BuiltQuestion): string {
  const first = markers[0].start;
  const stemPiece = pieceOf(line, 0, first, (position) => position <= first);
  if (stemPiece.text !== '' || stemPiece.images.length > 0) built.stem.push(stemPiece);
  let last = '';
  markers.forEach((marker, index) => {
    const next = markers[index + 1]?.start ?? line.text.length;
    const nextMarker = markers[index + 1]?.start;
    const piece = pieceOf(
      line,
      marker.end,
      next,
      (position) => marker.start < position && (nextMarker === undefined || nextMarker >= position),
    );
    const option = built.options.get(marker.label);
    if (option) option.push(piece);
    else built.options.set(marker.label, [piece]);
    last = marker.label;
  });
  return last;
}

function splitBlock(block: ImportQuestionBlock): BuiltQuestion {
  const built: BuiltQuestion = { stem: [], options: new Map(), answer: [], explanation: [] };
  let mode: 'none' | 'answer' | 'explanation' = 'none';
  let lastOption = '';
  const keeps = (line: ImportLine) => line.text !== '' || hasAttachments(line);
  for (const line of block.lines) {
    const explanation = afterLabel(line, EXPLANATION_LABEL);
    const answer = explanation ? null : afterLabel(line, ANSWER_LABEL);
    if (explanation || answer) {
      mode = explanation ? 'explanation' : 'answer';
      const labelled = (explanation ?? answer) as ImportLine;
      if (keeps(labelled)) built[mode].push(labelled);
      continue;
    }
    if (mode !== 'none') {
      built[mode].push(line);
      continue;
    }
    const markers =
      block.section === null || block.section === 'choice' || block.section === 'true_false'
        ? findOptionMarkers(line.text)
        : [];
    if (markers.length > 0) lastOption = addMarkedLine(line, markers, built);
    else if (lastOption !== '' && !hasAttachments(line)) built.options.get(lastOption)?.push(line);
    else built.stem.push(line);
  }
  return built;
}

function isEmptyPart(lines: ImportLine[]): boolean {
  if (lines.length === 0) return true;
  if (lines.some(hasAttachments)) return false;
  return NOT_FILLED.test(nfkc(trimWhiteSpace(lines.map((line) => line.text).join('\n'))));
}

const pageLine = (text: string): ImportLine => ({
  paragraphIndex: -1,
  text,
  images: [],
  imagePositions: [],
  tables: [],
});
const joinedText = (lines: ImportLine[]): string => lines.map((line) => line.text).join('\n');

const TRUE_FALSE_ANSWERS = new Set(['正确', '错误', '对', '错', '√', '×', 't', 'f']);

export function inferImportType(
  block: Pick<ImportQuestionBlock, 'section' | 'explicitType'>,
  optionCount: number,
  stemText: string,
  answerText: string,
): string {
  if (block.explicitType) return block.explicitType;
  const answer = nfkc(answerText);
  switch (block.section) {
    case 'choice':
      return new Set(answer.toUpperCase().match(/[A-H]/gu) ?? []).size > 1 ? 'multiple_choice' : 'single_choice';
    case 'fill_blank':
      return 'fill_blank';
    case 'true_false':
      return 'true_false';
    case 'short_answer':
    case 'case_analysis':
    case 'application':
      return 'short_answer';
    default:
      break;
  }
  if (optionCount >= 2) return 'single_choice';
  if (TRUE_FALSE_ANSWERS.has(answer.trim().toLowerCase())) return 'true_false';
  if (/__/u.test(stemText) || stemText.includes('填空')) return 'fill_blank';
  return 'short_answer';
}

function suggestedBehavior(
  block: ImportQuestionBlock,
  optionCount: number,
  catalogue: Catalogue,
): QuestionBehavior | null {
  if (block.unknownTypeName !== null) {
    if (optionCount >= 2) return 'single_choice';
    return block.section === 'fill_blank' ? 'fill_blank' : 'open_response';
  }
  if (block.explicitType === null) return null;
  const type = catalogue.find((candidate) => candidate.code === block.explicitType);
  return (type?.behavior as QuestionBehavior | undefined) ?? null;
}

function recognizeBlock(
  block: ImportQuestionBlock,
  answers: PartMap,
  explanations: PartMap,
  catalogue: Catalogue,
): RecognizedImportQuestion {
  const built = splitBlock(block);
  let options = [...built.options.entries()].sort(([a], [b]) => a.localeCompare(b)).map(([, lines]) => lines);
  const stemHasImages = built.stem.some((line) => line.images.length > 0);
  const optionsHaveText = options.some((lines) => lines.some((line) => line.text !== ''));
  if (block.section === 'choice' && stemHasImages && !optionsHaveText) {
    options = ['A', 'B', 'C', 'D'].map((label) => [pageLine(`见题干图片中的 ${label} 项`)]);
  }
  const key = partKey(block.section, block.sourceNumber);
  const pick = (own: ImportLine[], stored: ImportLine[] | undefined) => {
    const lines = own.length > 0 ? own : (stored ?? []);
    return isEmptyPart(lines) ? [] : lines;
  };
  const answerLines = pick(built.answer, answers.get(key));
  const explanationLines = pick(built.explanation, explanations.get(key));
  return {
    section: block.section,
    sourceNumber: block.sourceNumber,
    type: inferImportType(block, options.length, joinedText(built.stem), joinedText(answerLines)),
    stemLines: built.stem,
    options,
    answerLines,
    explanationLines,
    unknownTypeName: block.unknownTypeName,
    suggestedBehavior: suggestedBehavior(block, options.length, catalogue),
  };
}

export function recognizeImportQuestions(lines: readonly ImportLine[], types: Catalogue): RecognizedImportQuestion[] {
  const catalogue = sortQuestionTypes(types);
  const trimmed = lines.map((line) => sliceLine(line, 0)).filter(lineHasContent);
  const parts = splitParts(trimmed);
  const blocks = groupBlocks(parts.questions, catalogue);
  const numbered = blocksByNumber(blocks);
  const answers = readPart(parts.answers, numbered, 'answer');
  const explanations = readPart(parts.explanations, numbered, 'explanation');
  return blocks.map((block) => recognizeBlock(block, answers, explanations, catalogue));
}
