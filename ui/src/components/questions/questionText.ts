import { localNameKey } from '@/shared/text';

/** "A", "B", … for the option at `index` (from 0). */
export function optionLetter(index: number): string {
  return String.fromCharCode(65 + index);
}

/** The answer letters of the chosen options in option order, e.g. "AC". */
export function answerLetters(optionIds: readonly string[], chosen: ReadonlySet<string>): string {
  return optionIds.map((id, index) => (chosen.has(id) ? optionLetter(index) : '')).join('');
}

const TRUE_WORDS = new Set(['正确', '对', '是', '√', 'true']);
const FALSE_WORDS = new Set(['错误', '错', '否', '×', 'false']);

/** What a true/false word says ("对", "×", "TRUE", …), or null for any other text. */
export function truthOf(text: string): boolean | null {
  const key = localNameKey(text);
  return TRUE_WORDS.has(key) ? true : FALSE_WORDS.has(key) ? false : null;
}

export interface AnswerOption {
  id: string;
  text: string;
}

const LETTER_ANSWER = /^[A-Za-z\s,，、;；]+$/u;

function byLetters(options: readonly AnswerOption[], answerText: string): Set<string> {
  const letters = new Set(answerText.toUpperCase().replace(/[^A-Z]/g, ''));
  return new Set(options.filter((_, index) => letters.has(optionLetter(index))).map((option) => option.id));
}

/**
 * The options an answer chooses. An answer is either the options' letters ("A、C") or, as
 * imports of true/false questions give it, a word of an option's truth ("对" or "√" for the
 * option "正确") or an option's own text.
 */
export function chosenByAnswer(options: readonly AnswerOption[], answerText: string): Set<string> {
  const only = (found: readonly AnswerOption[]) => (found.length === 1 ? new Set([found[0].id]) : null);
  const truth = truthOf(answerText);
  const byTruth = truth === null ? null : only(options.filter((option) => truthOf(option.text) === truth));
  if (byTruth) return byTruth;
  if (LETTER_ANSWER.test(answerText.trim())) return byLetters(options, answerText);
  const key = localNameKey(answerText);
  const byText = key === '' ? null : only(options.filter((option) => localNameKey(option.text) === key));
  return byText ?? byLetters(options, answerText);
}

/**
 * A true/false answer as the question editor writes it, the chosen option's letter; an answer
 * that chooses no single option stays as it is, for the teacher to fix.
 */
export function trueFalseAnswerLetter(options: readonly AnswerOption[], answerText: string): string {
  const chosen = chosenByAnswer(options, answerText);
  return chosen.size === 1
    ? answerLetters(
        options.map((option) => option.id),
        chosen,
      )
    : answerText;
}

export type TextPiece = { text: string } | { latex: string };

/**
 * A content's plain text cut into text and formulas: plain text writes each formula as
 * "\(" + LaTeX + "\)"; an opening without its end stays text.
 */
export function formulaPieces(plainText: string): TextPiece[] {
  const pieces: TextPiece[] = [];
  let rest = plainText;
  for (let open = rest.indexOf('\\('); open >= 0; open = rest.indexOf('\\(')) {
    const close = rest.indexOf('\\)', open + 2);
    if (close < 0) break;
    if (open > 0) pieces.push({ text: rest.slice(0, open) });
    pieces.push({ latex: rest.slice(open + 2, close) });
    rest = rest.slice(close + 2);
  }
  if (rest !== '') pieces.push({ text: rest });
  return pieces;
}
