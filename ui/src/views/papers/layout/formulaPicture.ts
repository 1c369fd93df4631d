// The layout editor's formula renderer: TeX to self-contained SVG (every glyph a path, text in
// \text{} drawn with the system's fonts), so a formula is a picture that needs no web font when
// drawn on the canvas or printed. It is loaded with the layout editor only.
import { mathjax } from 'mathjax-full/js/mathjax.js';
import { TeX } from 'mathjax-full/js/input/tex.js';
import { SVG } from 'mathjax-full/js/output/svg.js';
import { liteAdaptor } from 'mathjax-full/js/adaptors/liteAdaptor.js';
import { RegisterHTMLHandler } from 'mathjax-full/js/handlers/html.js';
// The packages that make up what the page's renderer knows. Left out: those that draw an error
// as if it were a formula (noerrors, noundefined), reach outside the formula (html, require),
// or give common commands meanings the page's renderer does not (physics).
import 'mathjax-full/js/input/tex/base/BaseConfiguration.js';
import 'mathjax-full/js/input/tex/ams/AmsConfiguration.js';
import 'mathjax-full/js/input/tex/boldsymbol/BoldsymbolConfiguration.js';
import 'mathjax-full/js/input/tex/braket/BraketConfiguration.js';
import 'mathjax-full/js/input/tex/cancel/CancelConfiguration.js';
import 'mathjax-full/js/input/tex/cases/CasesConfiguration.js';
import 'mathjax-full/js/input/tex/centernot/CenternotConfiguration.js';
import 'mathjax-full/js/input/tex/color/ColorConfiguration.js';
import 'mathjax-full/js/input/tex/enclose/EncloseConfiguration.js';
import 'mathjax-full/js/input/tex/extpfeil/ExtpfeilConfiguration.js';
import 'mathjax-full/js/input/tex/gensymb/GensymbConfiguration.js';
import 'mathjax-full/js/input/tex/mathtools/MathtoolsConfiguration.js';
import 'mathjax-full/js/input/tex/newcommand/NewcommandConfiguration.js';
import 'mathjax-full/js/input/tex/textcomp/TextcompConfiguration.js';
import 'mathjax-full/js/input/tex/textmacros/TextMacrosConfiguration.js';
import 'mathjax-full/js/input/tex/upgreek/UpgreekConfiguration.js';
import 'mathjax-full/js/input/tex/unicode/UnicodeConfiguration.js';
import 'mathjax-full/js/input/tex/verb/VerbConfiguration.js';
import { inlineFormula } from '@/components/richContent/katexRules';
import type { FormulaDrawer, FormulaPicture } from './formulaElements';
import { textWidth } from './formulaText';
import {
  FORMULA_CHARACTERS_PACKAGE,
  FORMULA_PACKAGE,
  FORMULA_TEXT_PACKAGE,
  registerFormulaPackages,
} from './formulaMacros';

const PACKAGES = [
  'base',
  'ams',
  'boldsymbol',
  'braket',
  'cancel',
  'cases',
  'centernot',
  'color',
  'enclose',
  'extpfeil',
  'gensymb',
  'mathtools',
  'newcommand',
  'textcomp',
  'textmacros',
  'upgreek',
  'unicode',
  'verb',
  FORMULA_PACKAGE,
  FORMULA_CHARACTERS_PACKAGE,
];

type Converter = (latex: string) => string;
let converter: Converter | null = null;

function makeConverter(): Converter {
  const adaptor = liteAdaptor();
  // Text the formula fonts lack (the Chinese of \text{}, ①) is drawn by the system's fonts at
  // the font size MathJax gives it; what follows it is placed by this width.
  adaptor.nodeSize = (node, em = 1) => [
    textWidth(adaptor.textContent(node), {
      size: Number.parseFloat(String(adaptor.getAttribute(node, 'font-size') ?? '')) || em,
      family: String(adaptor.getAttribute(node, 'font-family') ?? '') || 'serif',
      italic: adaptor.getAttribute(node, 'font-style') === 'italic',
      bold: adaptor.getAttribute(node, 'font-weight') === 'bold',
    }) / em,
    0.8,
  ];
  RegisterHTMLHandler(adaptor);
  registerFormulaPackages();
  const tex = new TeX({
    packages: PACKAGES,
    maxMacros: 1000,
    textmacros: { packages: ['text-base', FORMULA_TEXT_PACKAGE] },
    formatError: (_jax: unknown, error: Error) => {
      throw error;
    },
  });
  const svg = new SVG({ fontCache: 'local' });
  const document = mathjax.document('', { InputJax: tex, OutputJax: svg });
  return (latex) => adaptor.innerHTML(document.convert(inlineFormula(latex), { display: false }));
}

const VIEW_BOX = /viewBox="(-?[\d.]+) (-?[\d.]+) ([\d.]+) ([\d.]+)"/;
const two = (value: number) => Math.round(value * 100) / 100;
const drawn = new Map<string, FormulaPicture | null>();
const REMEMBERED = 2000;

/** The SVG of one formula with its size in em (1000 units each) and px at the given text size. */
function picture(markup: string, size: number): FormulaPicture | null {
  const box = VIEW_BOX.exec(markup);
  if (!box) return null;
  const width = two((Number(box[3]) / 1000) * size);
  const height = two((Number(box[4]) / 1000) * size);
  if (!(width > 0) || !(height > 0)) return null;
  const svg = markup
    .replace(/^<svg style="[^"]*"/, '<svg')
    .replace(/^(<svg[^>]*?) width="[^"]*" height="[^"]*"/, `$1 width="${width}" height="${height}"`);
  return { value: `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`, width, height };
}

/** Draws a formula at a text size in px, as the page's renderer would; null when it is refused. */
export const drawFormula: FormulaDrawer = (latex, size) => {
  const key = `${size}\u0000${latex}`;
  if (drawn.has(key)) return drawn.get(key)!;
  let result: FormulaPicture | null;
  try {
    converter ??= makeConverter();
    result = picture(converter(latex), size);
  } catch {
    result = null;
  }
  if (drawn.size >= REMEMBERED) drawn.delete(drawn.keys().next().value!);
  drawn.set(key, result);
  return result;
};
