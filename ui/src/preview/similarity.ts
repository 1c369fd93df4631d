// The similarity "nfkc_char_bigram_dice_v1", the exact text and the stem preview, as the core
// computes them, so the preview and the desktop agree on every pair.
import type { QuestionApi, QuestionDraftApi, RichContentApi } from '@/shared/api/types';
import { WHITE_SPACE_CLASS } from '@/shared/text';

export const SUSPECTED_THRESHOLD_PERCENT = 82;
export const SIMILARITY_METHOD = 'nfkc_char_bigram_dice_v1';
const PART_MAX = 8192;
const PREVIEW_MAX = 160;
const SEPARATOR = 0x1f;

const WHITE_SPACE_RUN = new RegExp(`[${WHITE_SPACE_CLASS}]`, 'gu');
const WHITE_SPACE = new Set(
  Array.from({ length: 0x3001 }, (_, c) => String.fromCodePoint(c)).filter(
    (c) => c.replace(WHITE_SPACE_RUN, '') === '',
  ),
);
const isWhiteSpace = (c: string) => WHITE_SPACE.has(c);

function fromCodePoints(points: readonly number[]): string {
  let out = '';
  for (let at = 0; at < points.length; at += 8192) out += String.fromCodePoint(...points.slice(at, at + 8192));
  return out;
}

/**
 * The comparable code points of a text: NFKC, every code point lower-cased on its own, white space
 * removed. With a limit, the raw text is cut to that many code points first and the result after.
 */
export function comparableCodePoints(text: string, max = Infinity): number[] {
  let source = text;
  if (max !== Infinity) {
    const points = Array.from(text);
    if (points.length > max) source = points.slice(0, max).join('');
  }
  const out: number[] = [];
  for (const c of source.normalize('NFKC')) {
    if (out.length >= max) break;
    if (isWhiteSpace(c)) continue;
    const lowered = c === '\u03a3' ? '\u03c3' : c.toLowerCase();
    for (const one of lowered) out.push(one.codePointAt(0)!);
  }
  return out.length > max ? out.slice(0, max) : out;
}

const plain = (content: RichContentApi | null | undefined) =>
  typeof content?.plainText === 'string' ? content.plainText : '';

/** The parts of a question or draft that duplicate detection reads. */
export interface QuestionTexts {
  stem: string;
  options: string[];
  answer: string;
}

export function textsOf(question: Pick<QuestionApi | QuestionDraftApi, 'stem' | 'options' | 'answer'>): QuestionTexts {
  const options = Array.isArray(question.options) ? question.options : [];
  return {
    stem: plain(question.stem),
    options: options.map((option) => plain(option?.content)),
    answer: plain(question.answer),
  };
}

/** stem U+001F options joined by U+001E U+001F answer, folded: equal texts are exact duplicates. */
export function exactFingerprintText(texts: QuestionTexts): string {
  const joined = `${texts.stem}\u001f${texts.options.join('\u001e')}\u001f${texts.answer}`;
  return fromCodePoints(comparableCodePoints(joined));
}

const cappedLength = (text: string) => Math.min(Array.from(text).length, PART_MAX);

export function similarityLength(texts: QuestionTexts): number {
  return cappedLength(texts.stem) + cappedLength(texts.options.join('')) + cappedLength(texts.answer);
}

export function similaritySequence(texts: QuestionTexts): number[] {
  return [
    ...comparableCodePoints(texts.stem, PART_MAX),
    SEPARATOR,
    ...comparableCodePoints(texts.options.join(''), PART_MAX),
    SEPARATOR,
    ...comparableCodePoints(texts.answer, PART_MAX),
  ];
}

/** The multiset of neighbouring pairs: distinct pairs ascending, with their counts. */
export interface BigramProfile {
  keys: Float64Array;
  counts: Uint32Array;
  total: number;
}

const PAIR_BASE = 0x200000;

export function bigramProfile(sequence: readonly number[]): BigramProfile {
  const pairs: number[] = [];
  if (sequence.length === 1) pairs.push(sequence[0] * PAIR_BASE);
  for (let at = 0; at + 1 < sequence.length; at += 1) pairs.push(sequence[at] * PAIR_BASE + sequence[at + 1]);
  pairs.sort((a, b) => a - b);
  const keys: number[] = [];
  const counts: number[] = [];
  for (const pair of pairs) {
    if (keys.length > 0 && keys[keys.length - 1] === pair) counts[counts.length - 1] += 1;
    else {
      keys.push(pair);
      counts.push(1);
    }
  }
  return { keys: Float64Array.from(keys), counts: Uint32Array.from(counts), total: pairs.length };
}

/** The Dice coefficient of two profiles in whole percent, halves up, at most 100. */
export function dicePercent(a: BigramProfile, b: BigramProfile): number {
  const total = a.total + b.total;
  if (a.total === 0 || b.total === 0) return 0;
  let shared = 0;
  let i = 0;
  let j = 0;
  const x = a.keys;
  const y = b.keys;
  while (i < x.length && j < y.length) {
    if (x[i] === y[j]) {
      shared += Math.min(a.counts[i], b.counts[j]);
      i += 1;
      j += 1;
    } else if (x[i] < y[j]) i += 1;
    else j += 1;
  }
  return Math.min(Math.floor((200 * shared + Math.floor(total / 2)) / total), 100);
}

/** White-space runs turned into one space, trimmed, cut to 160 code points plus "…". */
export function stemPreview(text: string): string {
  let out = '';
  let kept = 0;
  let pendingSpace = false;
  for (const c of text) {
    if (isWhiteSpace(c)) {
      pendingSpace = kept > 0;
      continue;
    }
    if (pendingSpace) {
      if (kept === PREVIEW_MAX) return `${out}…`;
      out += ' ';
      kept += 1;
      pendingSpace = false;
    }
    if (kept === PREVIEW_MAX) return `${out}…`;
    out += c;
    kept += 1;
  }
  return out;
}

/** What duplicate detection keeps of one question or draft. */
export interface DuplicateProfile {
  exact: string;
  length: number;
  bigrams: BigramProfile;
}

export function duplicateProfile(texts: QuestionTexts): DuplicateProfile {
  return {
    exact: exactFingerprintText(texts),
    length: similarityLength(texts),
    bigrams: bigramProfile(similaritySequence(texts)),
  };
}

/** A stored question with its profile. */
export interface RankedQuestion {
  question: QuestionApi;
  profile: DuplicateProfile;
}

/** Profiles of stored questions by id; a question's content changes only with its version. */
export type ProfileCache = Map<string, { version: number; ranked: RankedQuestion }>;

export function rankedQuestion(profiles: ProfileCache, question: QuestionApi): RankedQuestion {
  const known = profiles.get(question.id);
  if (known && known.version === question.contentVersion) {
    // The same content under a new record (a rename, a reload) keeps its profile.
    if (known.ranked.question !== question) known.ranked = { question, profile: known.ranked.profile };
    return known.ranked;
  }
  const ranked = { question, profile: duplicateProfile(textsOf(question)) };
  profiles.set(question.id, { version: question.contentVersion, ranked });
  return ranked;
}
