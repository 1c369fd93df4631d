// Text as the core sees it: its white space, its normalised names and how two names compare.

// The code points the core trims and treats as white space (Unicode White_Space). JavaScript's
// own trim differs: it also drops U+FEFF and keeps U+0085.
export const WHITE_SPACE_CLASS = '\\t-\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
const EDGE_WHITE_SPACE = new RegExp(`^[${WHITE_SPACE_CLASS}]+|[${WHITE_SPACE_CLASS}]+$`, 'gu');

export function trimWhiteSpace(text: string): string {
  return text.replace(EDGE_WHITE_SPACE, '');
}

/** Lower case as the views compare and search names. */
export function lowerCase(text: string): string {
  return text.toLocaleLowerCase('zh-CN');
}

/** The name as the core will store it: trimmed, NFKC-normalised, trimmed again. */
export function normalizeTaxonomyName(text: string): string {
  return trimWhiteSpace(trimWhiteSpace(text).normalize('NFKC'));
}

/** Every code point lower-cased on its own, without context, as the core's keys do (capital
 * sigma always gives σ, never the final ς). */
export function lowerEachCodePoint(text: string): string {
  // The final-sigma rule is the only context the plain lower-casing applies.
  return text.replace(/\u03a3/g, '\u03c3').toLowerCase();
}

/** Two names are the same exactly when these keys are equal, as the core's name key decides;
 * inner spaces count. */
export function localNameKey(name: string): string {
  return lowerEachCodePoint(trimWhiteSpace(name).normalize('NFKC'));
}

const ANY_WHITE_SPACE = new RegExp(`[${WHITE_SPACE_CLASS}]+`, 'gu');

/** The key by which the core compares type names and aliases: the whole text lower-cased, and
 * white space does not count. */
export function questionTypeKey(text: string): string {
  return trimWhiteSpace(text).normalize('NFKC').toLowerCase().replace(ANY_WHITE_SPACE, '');
}

/** Characters as the core counts them: code points, not UTF-16 units. */
export function countCharacters(text: string): number {
  return [...text].length;
}

/** What the name prompt says about a typed name, or null when it may be saved. */
export function nameProblem(text: string, max: number, label = ''): string | null {
  const name = normalizeTaxonomyName(text);
  if (name === '') return `${label}名称不能为空`;
  if (countCharacters(name) > max) return `${label}名称不能超过 ${max} 个字符`;
  return null;
}

export function sameName(a: string, b: string): boolean {
  return localNameKey(a) === localNameKey(b);
}

/** Whether another item of the scope (not `exceptId`) already bears this name. */
export function nameTaken(
  name: string,
  scope: ReadonlyArray<{ id: string; name: string }>,
  exceptId?: string,
): boolean {
  const key = localNameKey(name);
  return scope.some((item) => item.id !== exceptId && localNameKey(item.name) === key);
}
