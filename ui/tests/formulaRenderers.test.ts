// The layout's renderer (MathJax, for canvas and print) draws every formula the page's renderer
// (KaTeX, for lists and editors) draws: each command of KaTeX's own tables, in the first form
// KaTeX draws, and the exam corpus.
import { describe, expect, it } from 'vitest';
import katex from 'katex';
import { EXAM_FORMULAS } from '../../tests/e2e/examFormulas.mjs';
import { KATEX_OPTIONS, formulaProblem, inlineFormula } from '@/components/richContent/katexRules';
import { drawFormula } from '@/views/papers/layout/formulaPicture';
import { estimatedWidth } from '@/views/papers/layout/formulaText';

// Drawn by the page: no error, and nothing shown in the error colour (as an untrusted \href is).
function pageDraws(latex: string): boolean {
  try {
    return !katex
      .renderToString(inlineFormula(latex), { ...KATEX_OPTIONS, throwOnError: true })
      .includes(KATEX_OPTIONS.errorColor!);
  } catch {
    return false;
  }
}

// Forms of commands whose arguments are not plain groups.
const OWN_FORMS: Record<string, string> = {
  '\\def': '\\def\\a#1{#1^2}\\a{x}',
  '\\gdef': '\\gdef\\a#1{#1^2}\\a{x}',
  '\\edef': '\\edef\\a{x}\\a',
  '\\xdef': '\\xdef\\a{x}\\a',
  '\\let': '\\let\\a=x\\a',
  '\\global': '\\global\\def\\a{x}\\a',
  '\\long': '\\long\\def\\a{x}\\a',
  '\\newcommand': '\\newcommand{\\a}{x}\\a',
  '\\renewcommand': '\\def\\a{y}\\renewcommand{\\a}{x}\\a',
  '\\providecommand': '\\providecommand{\\a}{x}\\a',
  '\\genfrac': '\\genfrac(){0pt}{}{a}{b}',
  '\\left': '\\left(x\\middle|y\\right)',
  '\\char': '\\char"41\\char65\\char`B',
  '\\verb': '\\verb|x|',
  '\\hline': '\\begin{array}{c}a\\\\\\hline b\\end{array}',
  '\\hdashline': '\\begin{array}{c}a\\\\\\hdashline b\\end{array}',
  '\\bgroup': '\\bgroup x\\egroup',
  '\\rule': '\\rule{1em}{1em}',
};
const GENERIC_FORMS = ['', '{x}', '{x}{y}', '{x}{y}{z}', '[x]{y}', '{1em}', '{red}{x}', '{1em}{x}', ' x'];

/** The first form of a command that the page draws, in a formula and, when it takes one, in text. */
function formsOf(name: string): string[] {
  const own = OWN_FORMS[name];
  if (own) return pageDraws(own) ? [own] : [];
  const inFormula = GENERIC_FORMS.map((rest) => name + rest).find(pageDraws);
  if (!inFormula) {
    const inText = GENERIC_FORMS.map((rest) => `\\text{${name}${rest}}`).find(pageDraws);
    return inText ? [inText] : [];
  }
  const inText = `\\text{${inFormula}}`;
  return pageDraws(inText) ? [inFormula, inText] : [inFormula];
}

function environmentForm(name: string): string | undefined {
  return ['', '{cc}', '{2}', '[t]']
    .map((argument) => `\\begin{${name}}${argument}a&b\\\\c&d\\end{${name}}`)
    .find(pageDraws);
}

type Table = Record<string, unknown>;
// KaTeX's own tables, from its sources in the package (read at run time only: they are not this
// project's to type-check).
const katexTable = async (name: string): Promise<Table> =>
  ((await import(/* @vite-ignore */ `katex/src/${name}.ts`)) as { default: Table }).default;

// Functions, symbols of formulas and of text, macros, environments. Names with "@" are KaTeX's
// internals, never written in a formula.
async function pageCommands(): Promise<string[]> {
  const [functions, symbols, macros, environments] = await Promise.all(
    ['functions', 'symbols', 'macros', 'environments'].map(katexTable),
  );
  const names = new Set<string>();
  const tables = [functions, symbols.math as Table, symbols.text as Table, macros];
  for (const table of tables) for (const name of Object.keys(table)) if (/^\\[^@]*$/.test(name)) names.add(name);
  const forms = [...names].sort().flatMap(formsOf);
  for (const name of Object.keys(environments)) {
    const form = environmentForm(name);
    if (form) forms.push(form);
  }
  return forms;
}

// What the layout cannot draw as the page does, and why; each also inside \text{}.
const EXCEPTIONS = [
  // KaTeX's undocumented colour names (Khan Academy's palette): \color{…} draws every colour.
  ...['blue', 'red', 'green', 'gold', 'gray', 'teal', 'mint', 'maroon', 'purple', 'pink', 'orange'].map(
    (hue) => `${hue}[A-I]?`,
  ),
  'kaBlue',
  'kaGreen',
  // TeX's expansion and tracing primitives: they order or show expansion and draw nothing.
  'expandafter',
  'futurelet',
  'show',
  // KaTeX's own switch between its text and formula forms.
  'TextOrMath',
  // Mirrored boxes: MathJax has no mirror.
  'reflectbox',
  'mathreflectbox',
];
const EXCEPTED = new RegExp(`^(?:\\\\text\\{)?\\\\(?:${EXCEPTIONS.join('|')})(?![A-Za-z])`);
const excepted = (form: string) => EXCEPTED.test(form);

describe('the layout renderer and the page renderer', () => {
  it('draws every command of the page renderer, bar the named exceptions', async () => {
    const forms = await pageCommands();
    expect(forms.length).toBeGreaterThan(1200);
    const refused = forms.filter((form) => !excepted(form) && !drawFormula(form, 16));
    expect(refused).toEqual([]);
    // Each exception is one the page draws, and still one the layout cannot.
    const exceptions = forms.filter(excepted);
    expect(exceptions.length).toBe(123);
    expect(exceptions.filter((form) => drawFormula(form, 16))).toEqual([]);
  }, 60000);

  it('draws every exam formula the page draws', () => {
    const drawn = EXAM_FORMULAS.filter(pageDraws);
    expect(drawn).toEqual(EXAM_FORMULAS);
    expect(drawn.filter((latex) => !drawFormula(latex, 16))).toEqual([]);
  });

  it('draws circled numbers as a circle around the text, in a formula and in text', () => {
    const svg = (latex: string) => decodeURIComponent(drawFormula(latex, 16)!.value);
    for (const latex of ['\\textcircled{4}', '\\text{条件\\textcircled{2}}', '\\textcircled{A}+\\textcircled{21}']) {
      expect(svg(latex), latex).toMatch(/<ellipse/);
    }
    // Characters outside MathJax's operator table, as the page draws them: a symbol each.
    for (const latex of ['1\\ \\text{€}=x', '€', '\\char"20AC', 'ɐ', '\\oiint_S E\\,dS', '\\P\\S']) {
      expect(drawFormula(latex, 16), latex).not.toBeNull();
    }
  });

  // Both renderers draw what inlineFormula makes of a formula.
  it('draws an equation number beside the formula, in the list and in print', () => {
    const cases: [string, string][] = [
      ['x=1\\tag{i}', 'x=1\\quad\\text{(i)}'],
      ['x=1\\tag*{A}', 'x=1\\quad\\text{A}'],
      ['x\\tag {2} + y', 'x + y\\quad\\text{(2)}'],
      ['\\text{\\{}=0\\tag{a\\}b}', '\\text{\\{}=0\\quad\\text{(a\\}b)}'],
      // Two numbers, a command that only begins with the name, and a line break before letters.
      ['a\\tag{1}\\tag{2}', 'a\\tag{1}\\tag{2}'],
      ['\\tagx{1}', '\\tagx{1}'],
      ['a\\\\tag{1}', 'a\\\\tag{1}'],
    ];
    for (const [latex, drawn] of cases) expect(inlineFormula(latex), latex).toBe(drawn);
    expect(formulaProblem('v^2=2ax\\tag{i}')).toBeNull();
    expect(katex.renderToString(inlineFormula('v^2=2ax\\tag{i}'), KATEX_OPTIONS)).toContain('(i)');
    const plain = drawFormula('x=1', 16)!;
    const tagged = drawFormula('x=1\\tag{i}', 16)!;
    expect(decodeURIComponent(tagged.value)).toContain('data-c="69"');
    expect(tagged.width).toBeGreaterThan(plain.width + 16);
  });

  // Text the formula fonts lack takes the width it is drawn with, so what follows keeps its place.
  it('keeps the spaces after circled numbers and Chinese text', () => {
    expect(estimatedWidth('①②', 10)).toBe(20);
    expect(estimatedWidth('浓硫酸', 10)).toBe(30);
    expect(estimatedWidth('ab', 10)).toBe(12);
    // Where the letter after the text stands, in em, and the size the text is set at.
    const drawn = (latex: string) => {
      const svg = decodeURIComponent(drawFormula(latex, 16)!.value);
      const at = Number(/data-mml-node="mi" transform="translate\(([\d.]+),0\)"/.exec(svg)![1]) / 1000;
      return { at, size: Number(/<text [^>]*font-size="([\d.]+)px"/.exec(svg)![1]) / 1000 };
    };
    for (const text of ['①', '条件', '②℃']) {
      const joined = drawn(`\\text{${text}}a`);
      expect(joined.at, text).toBeCloseTo(estimatedWidth(text, joined.size), 2);
      expect(drawn(`\\text{${text}}\\ a`).at - joined.at, text).toBeCloseTo(0.25, 2);
    }
  });

  it('stretches both harpoons of an equilibrium arrow under its label', () => {
    const harpoons = (label: string) => {
      const svg = decodeURIComponent(drawFormula(`A\\xrightleftharpoons[\\triangle]{\\text{${label}}}B`, 16)!.value);
      expect(svg).not.toContain('data-c="21CC"');
      expect(svg).toContain('data-c="21C0"');
      expect(svg).toContain('data-c="21BD"');
      const size = Number(/<text [^>]*font-size="([\d.]+)px"/.exec(svg)![1]);
      return { widths: [...svg.matchAll(/<svg width="([\d.]+)"/g)].map((match) => Number(match[1])), size };
    };
    const short = harpoons('浓硫酸');
    expect(short.widths[0]).toBe(short.widths[1]);
    const long = harpoons('浓硫酸浓硫酸');
    // The label is set at 0.707 of the formula's size; the arrow grows by as much.
    expect(long.widths[0] - short.widths[0]).toBeCloseTo(3 * short.size * 0.707, -1);
  });
});
