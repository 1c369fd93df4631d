// The lines of a Word import: each visible paragraph with its formulas put in as tokens, its
// images, and the tables that start there. Image positions are kept in the frame of the line text
// so that option markers and images compare directly.
import type { DocxFormulaOccurrenceApi, DocxImageOccurrenceApi, DocxTableApi, WordImportStartApi } from '@/shared/api';
import { WHITE_SPACE_CLASS, trimWhiteSpace } from '@/shared/text';

export const FORMULA_TOKEN_START = '\uE000';
export const FORMULA_TOKEN_END = '\uE001';
export const EMBEDDED_OBJECT = '\uFFFC';

/** Rows of cells, each cell its lines. */
export type ImportTable = ImportLine[][][];

export interface ImportLine {
  paragraphIndex: number;
  text: string;
  images: DocxImageOccurrenceApi[];
  /** Where each image stands in `text` (UTF-16 index), parallel to `images`. */
  imagePositions: number[];
  tables: ImportTable[];
}

const LEADING_WHITE_SPACE = new RegExp(`^[${WHITE_SPACE_CLASS}]+`, 'u');
const EDGE_WHITE_SPACE = new RegExp(`^[${WHITE_SPACE_CLASS}]|[${WHITE_SPACE_CLASS}]$`, 'u');
const NOT_WHITE_SPACE = new RegExp(`[^${WHITE_SPACE_CLASS}]`, 'u');

export function formulaToken(nodeId: string): string {
  return `${FORMULA_TOKEN_START}${nodeId}${FORMULA_TOKEN_END}`;
}

export function lineHasContent(line: ImportLine): boolean {
  return NOT_WHITE_SPACE.test(line.text) || line.images.length > 0 || line.tables.length > 0;
}

/** The line with its text cut to `text[start, end)`, trimmed; images keep their place. */
export function sliceLine(line: ImportLine, start: number, end = line.text.length): ImportLine {
  // Recognition slices every line at least once; most are already trimmed and come back as they are.
  if (start === 0 && end >= line.text.length && !EDGE_WHITE_SPACE.test(line.text)) return line;
  const raw = line.text.slice(start, end);
  const lead = LEADING_WHITE_SPACE.exec(raw)?.[0].length ?? 0;
  const text = trimWhiteSpace(raw);
  const shift = start + lead;
  return {
    ...line,
    text,
    imagePositions: line.imagePositions.map((position) => Math.min(Math.max(position - shift, 0), text.length)),
  };
}

function groupByParagraph<T extends { paragraphIndex: number }>(records: readonly T[]): Map<number, T[]> {
  const groups = new Map<number, T[]>();
  for (const record of records) {
    const group = groups.get(record.paragraphIndex);
    if (group) group.push(record);
    else groups.set(record.paragraphIndex, [record]);
  }
  return groups;
}

/** The paragraph text with its formulas put in, and where each original character now starts. */
function withFormulas(text: string, formulas: readonly DocxFormulaOccurrenceApi[]): { text: string; starts: number[] } {
  const characters = [...text];
  const prefixes: string[][] = Array.from({ length: characters.length + 1 }, () => []);
  const bodies: string[] = [...characters, ''];
  const replaced = new Set<number>();
  const ordered = [...formulas].sort((a, b) => b.textCharOffset - a.textCharOffset);
  for (const formula of ordered) {
    const offset = Math.min(Math.max(formula.textCharOffset, 0), characters.length);
    const token = formulaToken(formula.nodeId);
    if (characters[offset] === EMBEDDED_OBJECT && !replaced.has(offset)) {
      replaced.add(offset);
      bodies[offset] = token;
    } else {
      prefixes[offset].unshift(token);
    }
  }
  let built = '';
  const starts: number[] = [];
  for (let index = 0; index <= characters.length; index += 1) {
    starts.push(built.length);
    built += prefixes[index].join('') + bodies[index];
  }
  return { text: built, starts };
}

function paragraphLine(
  paragraphIndex: number,
  text: string,
  images: readonly DocxImageOccurrenceApi[],
  formulas: readonly DocxFormulaOccurrenceApi[],
): ImportLine {
  const built = withFormulas(text, formulas);
  const last = built.starts.length - 1;
  const line: ImportLine = {
    paragraphIndex,
    text: built.text,
    images: [...images],
    imagePositions: images.map((image) => built.starts[Math.min(Math.max(image.textCharOffset, 0), last)]),
    tables: [],
  };
  return sliceLine(line, 0);
}

function tableParagraphs(table: DocxTableApi): number[] {
  return table.rows.flatMap((row) => row.flatMap((cell) => cell.paragraphIndices));
}

type ImportResult = Pick<WordImportStartApi, 'analysis' | 'images' | 'formulas' | 'tables'>;

export function buildImportLines(result: ImportResult): ImportLine[] {
  const images = groupByParagraph(result.images);
  const formulas = groupByParagraph(result.formulas);
  const lines = new Map<number, ImportLine>();
  for (const paragraph of result.analysis.paragraphs) {
    lines.set(
      paragraph.index,
      paragraphLine(
        paragraph.index,
        paragraph.text,
        images.get(paragraph.index) ?? [],
        formulas.get(paragraph.index) ?? [],
      ),
    );
  }
  const inTable = new Set<number>();
  const tablesAt = new Map<number, ImportTable[]>();
  for (const table of result.tables) {
    const indices = tableParagraphs(table);
    if (indices.length === 0) continue;
    indices.forEach((index) => inTable.add(index));
    const rows = table.rows.map((row) =>
      row.map((cell) =>
        cell.paragraphIndices.flatMap((index) => {
          const line = lines.get(index);
          return line && lineHasContent(line) ? [line] : [];
        }),
      ),
    );
    const anchor = tablesAt.get(indices[0]);
    if (anchor) anchor.push(rows);
    else tablesAt.set(indices[0], [rows]);
  }
  const kept: ImportLine[] = [];
  for (const paragraph of result.analysis.paragraphs) {
    const tables = tablesAt.get(paragraph.index);
    if (tables) {
      kept.push({ paragraphIndex: paragraph.index, text: '', images: [], imagePositions: [], tables });
    } else if (!inTable.has(paragraph.index)) {
      const line = lines.get(paragraph.index);
      if (line) kept.push(line);
    }
  }
  return kept.filter(lineHasContent);
}
