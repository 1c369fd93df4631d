// KaTeX as the page draws formulas; plain JavaScript so that the core's tests can check
// formulas with exactly these rules under node.
import katex from 'katex';

// Inline formulas only; a formula that does not parse shows its source in the error colour
// instead of stopping the rest; nothing may reach outside the formula.
export const KATEX_OPTIONS = Object.freeze({
  displayMode: false,
  throwOnError: false,
  errorColor: '#b91c1c',
  strict: false,
  trust: false,
  maxExpand: 1000,
});

/** Why the formula cannot be drawn (KaTeX's own message), or null when it can. */
export function formulaProblem(tex) {
  try {
    katex.renderToString(tex.trim(), { ...KATEX_OPTIONS, throwOnError: true });
    return null;
  } catch (failure) {
    return failure instanceof Error ? failure.message : String(failure);
  }
}
