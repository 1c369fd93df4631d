import katex from 'katex';
import 'katex/dist/katex.min.css';

export const FORMULA_SELECTOR = '.math-node[data-latex]';
export const EMPTY_FORMULA_LABEL = '空公式';

// Inline formulas only; a formula that does not parse shows its source in the error colour
// instead of stopping the rest; nothing may reach outside the formula.
const KATEX_OPTIONS = {
  displayMode: false,
  throwOnError: false,
  errorColor: '#b91c1c',
  strict: false,
  trust: false,
  maxExpand: 1000,
} as const;

/** Why the formula cannot be drawn (KaTeX's own message), or null when it can. */
export function formulaProblem(tex: string): string | null {
  try {
    katex.renderToString(tex.trim(), { ...KATEX_OPTIONS, throwOnError: true });
    return null;
  } catch (failure) {
    return failure instanceof Error ? failure.message : String(failure);
  }
}

/** Draws one formula into the element, replacing whatever it held. */
export function renderMathElement(element: HTMLElement, tex: string): void {
  const source = tex.trim();
  element.replaceChildren();
  element.dataset.mathRendered = 'true';
  element.setAttribute('aria-label', source === '' ? EMPTY_FORMULA_LABEL : source);
  if (source !== '') katex.render(source, element, KATEX_OPTIONS);
}

/** Draws the root when it is a formula element, else every formula element inside it. */
export function renderMathIn(root: Element): void {
  const formulas = root.matches(FORMULA_SELECTOR) ? [root] : [...root.querySelectorAll(FORMULA_SELECTOR)];
  for (const formula of formulas) renderMathElement(formula as HTMLElement, formula.getAttribute('data-latex') ?? '');
}
