// Formulas typed into a spreadsheet cell: "\(…\)", "\[…\]", "$$…$$" and "$…$" (the form the bank's
// own Excel export writes) become formula nodes; "\$" is a dollar sign. A single "$" opens only
// before a non-blank and closes only after one and not before a digit, so prices stay text.
import type { RichContentApi } from '@/shared/api';
import { formulaProblem } from '@/components/richContent/katexRules';
import { newNodeId } from '@/components/richText/nodeIds';
import { escapeHtml } from '@/components/richText/richContent';

export type CellPiece = { text: string } | { latex: string; source: string };

const isBlank = (char: string | undefined): boolean => char === undefined || /\s/u.test(char);
const isDigit = (char: string | undefined): boolean => char !== undefined && char >= '0' && char <= '9';

// The index of the closing "$" of a span opened at `open`, or -1.
function singleDollarEnd(line: string, open: number): number {
  if (isBlank(line[open + 1]) || line[open + 1] === '$') return -1;
  for (let at = open + 1; at < line.length; at += 1) {
    if (line[at] === '\\') at += 1;
    else if (line[at] === '$') return !isBlank(line[at - 1]) && !isDigit(line[at + 1]) ? at : -1;
  }
  return -1;
}

function closingOf(line: string, at: number): { inner: number; end: number; close: number } | null {
  const pair = (open: string, close: string) => {
    if (!line.startsWith(open, at)) return null;
    const found = line.indexOf(close, at + open.length);
    return found < 0 ? null : { inner: at + open.length, end: found, close: found + close.length };
  };
  const delimited = pair('\\(', '\\)') ?? pair('\\[', '\\]') ?? pair('$$', '$$');
  if (delimited || line[at] !== '$' || line.startsWith('$$', at)) return delimited;
  const end = singleDollarEnd(line, at);
  return end < 0 ? null : { inner: at + 1, end, close: end + 1 };
}

/** One line of a cell cut into text and the formulas its delimiters mark. */
export function cellPieces(line: string): CellPiece[] {
  const pieces: CellPiece[] = [];
  let text = '';
  let at = 0;
  while (at < line.length) {
    if (line.startsWith('\\$', at)) {
      text += '$';
      at += 2;
      continue;
    }
    const span = line[at] === '\\' || line[at] === '$' ? closingOf(line, at) : null;
    const latex = span ? line.slice(span.inner, span.end).trim() : '';
    if (!span || latex === '') {
      text += line[at];
      at += 1;
      continue;
    }
    if (text !== '') pieces.push({ text });
    text = '';
    pieces.push({ latex, source: line.slice(at, span.close) });
    at = span.close;
  }
  if (text !== '') pieces.push({ text });
  return pieces;
}

// Checks run over every item at each edit: a formula is parsed once.
const problems = new Map<string, boolean>();
function drawable(latex: string): boolean {
  let known = problems.get(latex);
  if (known === undefined) {
    if (problems.size >= 4096) problems.clear();
    known = formulaProblem(latex) === null;
    problems.set(latex, known);
  }
  return known;
}

export function formulaNodeHtml(latex: string, nodeId: string): string {
  const escaped = escapeHtml(latex);
  return `<span class="math-node" data-latex="${escaped}" data-node-id="${escapeHtml(nodeId)}">${escaped}</span>`;
}

/**
 * A cell's text as rich content, one paragraph per line, each formula as a node; a formula that
 * cannot be drawn stays as it was typed, for the review to point out.
 */
export function cellRichContent(text: string): RichContentApi {
  let html = '';
  const plain: string[] = [];
  for (const line of text.split(/\r?\n/u)) {
    let lineHtml = '';
    let linePlain = '';
    for (const piece of cellPieces(line)) {
      if ('text' in piece || !drawable(piece.latex)) {
        const shown = 'text' in piece ? piece.text : piece.source;
        lineHtml += escapeHtml(shown);
        linePlain += shown;
      } else {
        lineHtml += formulaNodeHtml(piece.latex, newNodeId());
        linePlain += `\\(${piece.latex}\\)`;
      }
    }
    html += `<p>${lineHtml === '' ? '<br>' : lineHtml}</p>`;
    plain.push(linePlain);
  }
  return { schemaVersion: 1, html, plainText: plain.join('\n') };
}

/** The first delimited formula in the texts that cannot be drawn, as typed, or null. */
export function refusedFormula(texts: readonly string[]): string | null {
  for (const text of texts) {
    if (!/[$\\]/u.test(text)) continue;
    for (const line of text.split(/\r?\n/u)) {
      const refused = cellPieces(line).find((piece) => 'latex' in piece && !drawable(piece.latex));
      if (refused && 'source' in refused) return refused.source;
    }
  }
  return null;
}
