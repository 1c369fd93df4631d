import { FORMULA_SELECTOR } from './formulaNodes';

type MathModule = typeof import('./math');

// KaTeX is a third of the script a bank's first screen would load, and most rows hold no
// formula: it is loaded the first time a content view holds one.
let loaded: MathModule | null = null;
let loading: Promise<MathModule> | null = null;

/** Draws every formula inside the root: at once once KaTeX is loaded, else when it is. */
export function drawFormulasIn(root: Element): void {
  if (!root.querySelector(FORMULA_SELECTOR)) return;
  if (loaded) return loaded.renderMathIn(root);
  loading ??= import('./math').then((math) => (loaded = math));
  loading.then(
    (math) => {
      if (root.isConnected) math.renderMathIn(root);
    },
    () => {
      // The formulas keep their source text; the next view to hold one tries again.
      loading = null;
    },
  );
}
