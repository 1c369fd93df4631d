import katex from 'katex';
import 'katex/dist/katex.min.css';
import { FORMULA_SELECTOR } from './formulaNodes';
import { KATEX_OPTIONS, inlineFormula } from './katexRules';

export { formulaProblem } from './katexRules';
export const EMPTY_FORMULA_LABEL = '空公式';

/** Draws one formula into the element, replacing whatever it held. */
export function renderMathElement(element: HTMLElement, tex: string): void {
  const source = tex.trim();
  element.replaceChildren();
  element.dataset.mathRendered = 'true';
  element.setAttribute('aria-label', source === '' ? EMPTY_FORMULA_LABEL : source);
  if (source !== '') katex.render(inlineFormula(source), element, KATEX_OPTIONS);
}

/** Draws the root when it is a formula element, else every formula element inside it. */
export function renderMathIn(root: Element): void {
  const formulas = root.matches(FORMULA_SELECTOR) ? [root] : [...root.querySelectorAll(FORMULA_SELECTOR)];
  for (const formula of formulas) renderMathElement(formula as HTMLElement, formula.getAttribute('data-latex') ?? '');
}
