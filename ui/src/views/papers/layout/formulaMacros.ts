// What the page's renderer (KaTeX) knows and the layout's renderer (MathJax) lacks, taught to
// MathJax as packages of its own: commands written in terms of MathJax's own, symbols as their
// characters, the commands \text{} must know, and characters outside MathJax's operator table.
// Each entry draws what KaTeX draws for the command, or as near as MathJax can.
import { Configuration } from 'mathjax-full/js/input/tex/Configuration.js';
import { CommandMap, DelimiterMap, EnvironmentMap } from 'mathjax-full/js/input/tex/SymbolMap.js';
import ParseMethodsModule from 'mathjax-full/js/input/tex/ParseMethods.js';
import BaseMethodsModule from 'mathjax-full/js/input/tex/base/BaseMethods.js';
import { AmsMethods } from 'mathjax-full/js/input/tex/ams/AmsMethods.js';
import NewcommandMethodsModule from 'mathjax-full/js/input/tex/newcommand/NewcommandMethods.js';
import TexErrorModule from 'mathjax-full/js/input/tex/TexError.js';
import TexParserModule from 'mathjax-full/js/input/tex/TexParser.js';
import NodeUtilModule from 'mathjax-full/js/input/tex/NodeUtil.js';
import { TEXCLASS, type MmlNode } from 'mathjax-full/js/core/MmlTree/MmlNode.js';
import type { MmlMunderover } from 'mathjax-full/js/core/MmlTree/MmlNodes/munderover.js';
import { Other } from 'mathjax-full/js/input/tex/base/BaseConfiguration.js';
import type TexParser from 'mathjax-full/js/input/tex/TexParser.js';
import type { ParseMethod } from 'mathjax-full/js/input/tex/Types.js';
import { getRange } from 'mathjax-full/js/core/MmlTree/OperatorDictionary.js';
import { TextMacrosMethods } from 'mathjax-full/js/input/tex/textmacros/TextMacrosMethods.js';

export const FORMULA_PACKAGE = 'kevrano-katex';
export const FORMULA_TEXT_PACKAGE = 'kevrano-katex-text';
export const FORMULA_CHARACTERS_PACKAGE = 'kevrano-katex-characters';

// These modules are CommonJS with a default export: the bundle hands over their whole exports
// object as the default, the test runner the default itself.
const defaultOf = <T>(module: T): T => (module as { default?: T }).default ?? module;
const ParseMethods = defaultOf(ParseMethodsModule);
const BaseMethods = defaultOf(BaseMethodsModule);
const NewcommandMethods = defaultOf(NewcommandMethodsModule);
const TexError = defaultOf(TexErrorModule);
const TexParserClass = defaultOf(TexParserModule);
const NodeUtil = defaultOf(NodeUtilModule);

type Definition = string | [body: string, args: number];

const op = (name: string) => `\\operatorname{${name}}`;

// Commands that are another command, or a few of them, under a name KaTeX also accepts.
const SAME_AS: Record<string, Definition> = {
  // Greek capitals that look like Latin letters
  Alpha: '\\mathrm{A}',
  Beta: '\\mathrm{B}',
  Epsilon: '\\mathrm{E}',
  Zeta: '\\mathrm{Z}',
  Eta: '\\mathrm{H}',
  Iota: '\\mathrm{I}',
  Kappa: '\\mathrm{K}',
  Mu: '\\mathrm{M}',
  Nu: '\\mathrm{N}',
  Omicron: '\\mathrm{O}',
  Rho: '\\mathrm{P}',
  Tau: '\\mathrm{T}',
  Chi: '\\mathrm{X}',
  // number sets and letter-like symbols
  N: '\\mathbb{N}',
  natnums: '\\mathbb{N}',
  Z: '\\mathbb{Z}',
  R: '\\mathbb{R}',
  Reals: '\\mathbb{R}',
  reals: '\\mathbb{R}',
  Complex: '\\mathbb{C}',
  cnums: '\\mathbb{C}',
  real: '\\Re',
  image: '\\Im',
  alef: '\\aleph',
  alefsym: '\\aleph',
  weierp: '\\wp',
  thetasym: '\\vartheta',
  exist: '\\exists',
  isin: '\\in',
  notni: '\\not\\ni',
  infin: '\\infty',
  sub: '\\subset',
  sube: '\\subseteq',
  supe: '\\supseteq',
  sdot: '\\cdot',
  bull: '\\bullet',
  plusmn: '\\pm',
  clubs: '\\clubsuit',
  diamonds: '\\diamondsuit',
  hearts: '\\heartsuit',
  spades: '\\spadesuit',
  sect: '\\S',
  dag: '\\dagger',
  ddag: '\\ddagger',
  Dagger: '\\ddagger',
  mathellipsis: '\\ldots',
  dotsx: '\\ldots',
  varvdots: '\\vdots',
  imageof: '\\mathrel{\\unicode{x22B7}}',
  origof: '\\mathrel{\\unicode{x22B6}}',
  mapsfrom: '\\mathrel{\\unicode{x21A4}}',
  minuso: '\\mathbin{\\unicode{x29B5}}',
  // arrows
  darr: '\\downarrow',
  dArr: '\\Downarrow',
  Darr: '\\Downarrow',
  uarr: '\\uparrow',
  uArr: '\\Uparrow',
  Uarr: '\\Uparrow',
  larr: '\\leftarrow',
  lArr: '\\Leftarrow',
  Larr: '\\Leftarrow',
  rarr: '\\rightarrow',
  rArr: '\\Rightarrow',
  Rarr: '\\Rightarrow',
  harr: '\\leftrightarrow',
  hArr: '\\Leftrightarrow',
  Harr: '\\Leftrightarrow',
  lrarr: '\\leftrightarrow',
  lrArr: '\\Leftrightarrow',
  Lrarr: '\\Leftrightarrow',
  // colons
  vcentcolon: '\\mathrel{\\unicode{x2236}}',
  ratio: '\\mathrel{\\unicode{x2236}}',
  coloncolon: '\\mathrel{\\unicode{x2237}}',
  colonequals: '\\mathrel{\\unicode{x2254}}',
  coloncolonequals: '\\mathrel{\\unicode{x2237}\\!=}',
  equalscolon: '\\mathrel{\\unicode{x2255}}',
  equalscoloncolon: '\\mathrel{=\\!\\unicode{x2237}}',
  colonminus: '\\mathrel{\\unicode{x2236}\\!-}',
  coloncolonminus: '\\mathrel{\\unicode{x2237}\\!-}',
  minuscolon: '\\mathrel{\\unicode{x2239}}',
  minuscoloncolon: '\\mathrel{-\\!\\unicode{x2237}}',
  approxcolon: '\\mathrel{\\approx\\!\\unicode{x2236}}',
  approxcoloncolon: '\\mathrel{\\approx\\!\\unicode{x2237}}',
  colonapprox: '\\mathrel{\\unicode{x2236}\\!\\approx}',
  coloncolonapprox: '\\mathrel{\\unicode{x2237}\\!\\approx}',
  simcolon: '\\mathrel{\\sim\\!\\unicode{x2236}}',
  simcoloncolon: '\\mathrel{\\sim\\!\\unicode{x2237}}',
  colonsim: '\\mathrel{\\unicode{x2236}\\!\\sim}',
  coloncolonsim: '\\mathrel{\\unicode{x2237}\\!\\sim}',
  // operator names of Russian and other schools
  arcctg: op('arcctg'),
  arctg: op('arctg'),
  cosec: op('cosec'),
  cotg: op('cotg'),
  ctg: op('ctg'),
  tg: op('tg'),
  sh: op('sh'),
  ch: op('ch'),
  th: op('th'),
  cth: op('cth'),
  argmax: '\\operatorname*{arg\\,max}',
  argmin: '\\operatorname*{arg\\,min}',
  plim: '\\operatorname*{plim}',
  operatornamewithlimits: ['\\operatorname*{#1}', 1],
  // integrals with an oval, drawn as their characters
  oiint: '\\mathop{\\unicode{x222F}}\\nolimits',
  oiiint: '\\mathop{\\unicode{x2230}}\\nolimits',
  // fonts, sizes, decorations
  bold: ['\\mathbf{#1}', 1],
  bm: ['\\boldsymbol{#1}', 1],
  emph: ['\\textit{#1}', 1],
  textmd: ['\\textrm{#1}', 1],
  footnotesize: '\\scriptsize',
  sixptsize: '\\scriptsize',
  underbar: ['\\underline{#1}', 1],
  sout: ['\\enclose{horizontalstrike}{\\text{#1}}', 1],
  // a circle about an em wide around one character, as the page draws it
  textcircled: ['\\enclose{circle}[data-padding=.15em]{\\text{#1}}', 1],
  angl: ['\\enclose{actuarial}{#1}', 1],
  angln: '\\enclose{actuarial}{n}',
  phase: ['\\enclose{phasorangle}{#1}', 1],
  raisebox: ['\\raise{#1}{\\hbox{#2}}', 2],
  KaTeX: '\\mathrm{K\\kern-.17em\\raise.2em{\\scriptsize A}\\kern-.15em T\\kern-.1667em\\lower.5ex{E}\\kern-.125em X}',
  // spaces, breaks and commands that draw nothing
  enskip: '\\kern.5em',
  medspace: '\\:',
  thickspace: '\\;',
  allowbreak: '',
  nobreak: '',
  relax: '',
  empty: '',
  DOTSB: '',
  DOTSI: '',
  DOTSX: '',
  global: '',
  long: '',
  noexpand: '',
  bgroup: '{',
  egroup: '}',
  message: ['', 1],
  errmessage: ['', 1],
  // accents of text, also in a formula
  "'": ['\\acute{#1}', 1],
  '`': ['\\grave{#1}', 1],
  '^': ['\\hat{#1}', 1],
  '~': ['\\tilde{#1}', 1],
  '=': ['\\bar{#1}', 1],
  '.': ['\\dot{#1}', 1],
  '"': ['\\ddot{#1}', 1],
  u: ['\\breve{#1}', 1],
  v: ['\\check{#1}', 1],
  r: ['\\mathring{#1}', 1],
  H: ['\\overset{\\unicode{x2DD}}{#1}', 1],
  c: ['\\underset{\\unicode{xB8}}{#1}', 1],
};

// Symbols that are one character, in a formula and in text alike.
const CHARACTERS: Record<string, string> = {
  P: '\u00B6',
  copyright: '\u00A9',
  pounds: '\u00A3',
  mathsterling: '\u00A3',
  textsterling: '\u00A3',
  AA: '\u00C5',
  aa: '\u00E5',
  AE: '\u00C6',
  ae: '\u00E6',
  O: '\u00D8',
  o: '\u00F8',
  OE: '\u0152',
  oe: '\u0153',
  ss: '\u00DF',
  i: '\u0131',
  j: '\u0237',
  lq: '\u2018',
  rq: '\u2019',
  textasciitilde: '~',
  textbar: '|',
  textbardbl: '\u2016',
  textbraceleft: '\\{',
  textbraceright: '\\}',
  textdagger: '\u2020',
  textdaggerdbl: '\u2021',
  textdegree: '\u00B0',
  textdollar: '\\$',
  textellipsis: '\u2026',
  textemdash: '\u2014',
  textendash: '\u2013',
  textgreater: '>',
  textless: '<',
  textquotedblleft: '\u201C',
  textquotedblright: '\u201D',
  textquoteleft: '\u2018',
  textquoteright: '\u2019',
  textunderscore: '\\_',
};

// Stretchy accents and arrows, with MathJax's own drawing methods.
const DRAWN: Record<string, [method: string, ...args: unknown[]]> = {
  Overrightarrow: ['UnderOver', '21D2'],
  overleftharpoon: ['UnderOver', '21BC'],
  overrightharpoon: ['UnderOver', '21C0'],
  overlinesegment: ['UnderOver', '2015'],
  underlinesegment: ['UnderOver', '2015'],
  overgroup: ['UnderOver', '23E0'],
  undergroup: ['UnderOver', '23E1'],
  utilde: ['UnderOver', '007E'],
  widecheck: ['Accent', '02C7', 1],
  xrightleftarrows: ['xArrow', 0x21c4, 5, 10],
  // MathJax's own ⇌ does not stretch: two harpoons that do, one over the other
  xrightleftharpoons: ['xHarpoons', 0x21c0, 0x21bd, 10, 10],
  xleftrightharpoons: ['xHarpoons', 0x21bc, 0x21c1, 10, 10],
  xrightequilibrium: ['xArrow', 0x21cc, 5, 10],
  xleftequilibrium: ['xArrow', 0x21cb, 10, 5],
  // definitions KaTeX takes under TeX's other names
  gdef: 'MacroDef',
  edef: 'MacroDef',
  xdef: 'MacroDef',
  providecommand: 'NewCommand',
  char: 'Char',
} as unknown as Record<string, [string, ...unknown[]]>;

const DELIMITERS: Record<string, string> = {
  '\\llbracket': '\u27E6',
  '\\rrbracket': '\u27E7',
  '\\lBrace': '\u2983',
  '\\rBrace': '\u2984',
  '\\lang': '\u27E8',
  '\\rang': '\u27E9',
};

// In text: a circle or a stroke is drawn by a formula inside the text; a backslash is itself.
const TEXT_ONLY: Record<string, Definition> = {
  textbackslash: '\\\\',
  text: ['#1', 1],
  textasciicircum: '\\(\\unicode{x5E}\\)',
  textcircled: ['\\(\\enclose{circle}[data-padding=.15em]{\\text{#1}}\\)', 1],
  sout: ['\\(\\enclose{horizontalstrike}{\\text{#1}}\\)', 1],
  raisebox: ['\\(\\raise{#1}{\\hbox{#2}}\\)', 2],
  H: ['#1\u030B', 1],
  c: ['#1\u0327', 1],
  r: ['#1\u030A', 1],
  nobreakspace: '~',
  space: ' ',
  newline: ' ',
  displaystyle: '',
  textstyle: '',
  scriptstyle: '',
  scriptscriptstyle: '',
  nonumber: '',
  notag: '',
};

// Formula commands KaTeX also takes inside \text{}: there they draw a formula in the text.
const IN_TEXT_ON_TEXT = [
  'boxed',
  'phantom',
  'hphantom',
  'vphantom',
  'smash',
  'llap',
  'rlap',
  'mathllap',
  'mathrlap',
  'mathclap',
  'underline',
  'underbar',
  'pmb',
  'set',
];
const IN_TEXT_AS_TEXT = ['fbox', 'hbox', 'clap'];
const IN_TEXT_ALONE = [
  'dots',
  'ldots',
  'dotsc',
  'dotso',
  'dotsx',
  'vdots',
  'varvdots',
  'checkmark',
  'maltese',
  'circledR',
  'yen',
  'degree',
  'textcopyright',
  'textregistered',
  'ordinarycolon',
  'mathstrut',
  'negmedspace',
  'negthickspace',
  'KaTeX',
  'LaTeX',
  'TeX',
];
for (const name of IN_TEXT_ON_TEXT) TEXT_ONLY[name] = [`\\(\\${name}{\\text{#1}}\\)`, 1];
for (const name of IN_TEXT_AS_TEXT) TEXT_ONLY[name] = [`\\(\\${name}{#1}\\)`, 1];
for (const name of IN_TEXT_ALONE) TEXT_ONLY[name] = `\\(\\${name}\\)`;

// darray is array in display style.
const ENVIRONMENTS = { darray: ['Array', null, null, null, null, null, null, 'D'] };

const asMacro = (definition: Definition) =>
  typeof definition === 'string' ? ['Macro', definition] : ['Macro', definition[0], definition[1]];

function macroTable(...tables: Record<string, Definition>[]): Record<string, unknown> {
  const table: Record<string, unknown> = {};
  for (const entries of tables)
    for (const [name, definition] of Object.entries(entries)) table[name] = asMacro(definition);
  return table;
}

// \char with a decimal, "hexadecimal, 'octal or `character code, drawn as that character.
const CHAR_CODE = /^\s*(?:"([0-9A-Fa-f]+)|'([0-7]+)|`\\?(.)|(\d+))/u;

function Char(parser: { string: string; i: number }, name: string): void {
  const found = CHAR_CODE.exec(parser.string.slice(parser.i));
  if (!found) throw new TexError('MissingCharCode', 'Missing character code for %1', name);
  const [, hex, octal, character, decimal] = found;
  const code = hex
    ? parseInt(hex, 16)
    : octal
      ? parseInt(octal, 8)
      : character
        ? character.codePointAt(0)!
        : parseInt(decimal, 10);
  parser.string = `\\unicode{${code}}${parser.string.slice(parser.i + found[0].length)}`;
  parser.i = 0;
}

const em = (value: number) => `${Math.round(value * 1000) / 1000}em`;

// As MathJax's xArrow, with the upper harpoon as the stretched arrow and the lower one stretched
// with it as the first of its under scripts.
function xHarpoons(parser: TexParser, name: string, upper: number, lower: number, l: number, r: number): void {
  const pad = { width: `+${em((l + r) / 18)}`, lspace: em(l / 18) };
  const below = parser.GetBrackets(name);
  const above = parser.ParseArg(name);
  const harpoon = (code: number) =>
    parser.create('token', 'mo', { stretchy: true, texClass: TEXCLASS.REL }, String.fromCodePoint(code));
  const arrow = parser.create('node', 'mstyle', [harpoon(upper)], { scriptlevel: 0 });
  const mml = parser.create('node', 'munderover', [arrow]) as MmlMunderover;
  const top = parser.create('node', 'mpadded', [above, parser.create('node', 'mspace', [], { depth: '.25em' })], pad);
  NodeUtil.setAttribute(top, 'voffset', '-.2em');
  NodeUtil.setAttribute(top, 'height', '-.2em');
  NodeUtil.setChild(mml, mml.over, top);
  // Its height taken off, the lower harpoon sits right under the upper one, as in ⇌.
  const second = parser.create('node', 'mpadded', [harpoon(lower)], { height: '-.27em', voffset: '.27em' });
  const under: MmlNode[] = [parser.create('node', 'mstyle', [second], { scriptlevel: 0 })];
  if (below) {
    const bottom = new TexParserClass(below, parser.stack.env, parser.configuration).mml();
    const padded = parser.create(
      'node',
      'mpadded',
      [bottom, parser.create('node', 'mspace', [], { height: '.75em' })],
      pad,
    );
    NodeUtil.setAttribute(padded, 'voffset', '.15em');
    NodeUtil.setAttribute(padded, 'depth', '-.15em');
    under.push(padded);
  }
  const stack = parser.create('node', 'munder', under);
  NodeUtil.setChild(mml, mml.under, stack);
  NodeUtil.setAttribute(mml, 'accentunder', true);
  NodeUtil.setProperty(mml, 'subsupOK', true);
  parser.Push(mml);
}

const METHODS = {
  Char,
  xHarpoons,
  Macro: BaseMethods.Macro,
  UnderOver: BaseMethods.UnderOver,
  Accent: BaseMethods.Accent,
  xArrow: AmsMethods.xArrow,
  MacroDef: NewcommandMethods.MacroDef,
  NewCommand: NewcommandMethods.NewCommand,
};

// MathJax fails on a character outside the ranges of its operator table (€, IPA letters,
// combining marks for symbols); KaTeX draws such a character as an ordinary symbol.
function otherCharacter(parser: TexParser, character: string): void {
  if (getRange(character)) return Other(parser, character);
  const font = parser.stack.env['font'];
  parser.Push(parser.create('token', 'mi', { mathvariant: font ?? 'normal' }, character));
}

let registered = false;

/** Makes the packages known to MathJax; their names go into the TeX input's package lists. */
export function registerFormulaPackages(): void {
  if (registered) return;
  registered = true;
  new CommandMap(
    `${FORMULA_PACKAGE}-macros`,
    { ...macroTable(SAME_AS, CHARACTERS), ...DRAWN } as never,
    METHODS as never,
  );
  new DelimiterMap(`${FORMULA_PACKAGE}-delimiters`, ParseMethods.delimiter as ParseMethod, DELIMITERS);
  new EnvironmentMap(
    `${FORMULA_PACKAGE}-environments`,
    ParseMethods.environment as ParseMethod,
    ENVIRONMENTS as never,
    {
      Array: BaseMethods.Array,
    } as never,
  );
  Configuration.create(FORMULA_PACKAGE, {
    handler: {
      macro: [`${FORMULA_PACKAGE}-delimiters`, `${FORMULA_PACKAGE}-macros`],
      delimiter: [`${FORMULA_PACKAGE}-delimiters`],
      environment: [`${FORMULA_PACKAGE}-environments`],
    },
  });
  // Ahead of the base package's own fallback, which is the one it calls.
  Configuration.create(FORMULA_CHARACTERS_PACKAGE, {
    fallback: { character: otherCharacter as ParseMethod },
    priority: 4,
  });
  new CommandMap(`${FORMULA_TEXT_PACKAGE}-macros`, macroTable(TEXT_ONLY) as never, TextMacrosMethods as never);
  Configuration.create(FORMULA_TEXT_PACKAGE, {
    parser: 'text',
    handler: { macro: [`${FORMULA_TEXT_PACKAGE}-macros`] },
  });
}
