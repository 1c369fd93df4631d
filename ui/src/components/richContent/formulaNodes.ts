/** The elements that hold a formula's TeX, drawn by KaTeX. */
export const FORMULA_SELECTOR = '.math-node[data-latex]';
