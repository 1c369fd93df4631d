// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { hydrateManagedImages, type ImageLoadGeneration } from '@/components/richContent/managedImages';
import { drawFormulasIn } from '@/components/richContent/formulasOnDemand';
import { formulaProblem, renderMathElement, renderMathIn } from '@/components/richContent/math';
import { plainContent, sanitizeRichHtml } from '@/components/richContent/sanitizeRichHtml';
import { EXAM_FORMULAS } from '../../tests/e2e/examFormulas.mjs';
import { richContentToElements } from '@/views/papers/layout/richContentElements';
import { installStubBridge, removeStubBridge } from './support/stubBridge';

afterEach(() => {
  removeStubBridge();
  document.body.replaceChildren();
});

function container(html: string): HTMLElement {
  const element = document.createElement('div');
  element.innerHTML = html;
  document.body.append(element);
  return element;
}

describe('formulas', () => {
  it('draws TeX inline and labels it', () => {
    const element = container('<span>old</span>');
    renderMathElement(element, '  x^{2} ');
    expect(element.dataset.mathRendered).toBe('true');
    expect(element.getAttribute('aria-label')).toBe('x^{2}');
    expect(element.querySelector('.katex')).not.toBeNull();
    expect(element.querySelector('.katex-display')).toBeNull();
    expect(element.textContent).not.toContain('old');
  });

  it('empties a blank formula and calls it an empty formula', () => {
    const element = container('<span>old</span>');
    renderMathElement(element, '   ');
    expect(element.childNodes.length).toBe(0);
    expect(element.getAttribute('aria-label')).toBe('空公式');
  });

  it('shows a formula that does not parse as its source in the error colour', () => {
    const element = container('');
    renderMathElement(element, '\\frac{a}{');
    const error = element.querySelector('.katex-error') as HTMLElement;
    expect(error.textContent).toBe('\\frac{a}{');
    expect(error.getAttribute('style')).toContain('#b91c1c');
    expect(error.title).not.toBe('');
  });

  it.each([
    ['\\frac{a}{', true],
    ['x^{2', true],
    ['\\nosuchcommand{x}', true],
    ['x^{2}+\\frac{a}{b}', false],
    ['\\href{javascript:alert(1)}{x}', false],
  ])('tells whether %s can be inserted (refused: %s)', (tex, refused) => {
    expect(formulaProblem(tex) !== null).toBe(refused);
  });

  it('reaches nothing outside the formula', () => {
    const element = container('');
    renderMathElement(element, '\\href{javascript:alert(1)}{x}');
    expect(element.querySelector('a')).toBeNull();
  });

  it('draws the root itself or every formula inside it', () => {
    const root = container(
      '<span class="math-node" data-latex="a">a</span><p><span class="math-node" data-latex="b">b</span><span class="math-node">c</span></p>',
    );
    renderMathIn(root);
    expect([...root.querySelectorAll('[data-math-rendered]')].map((e) => e.getAttribute('aria-label'))).toEqual([
      'a',
      'b',
    ]);
    const single = root.querySelector('.math-node')!;
    single.removeAttribute('data-math-rendered');
    renderMathIn(single);
    expect(single.getAttribute('data-math-rendered')).toBe('true');
  });
});

describe('drawFormulasIn', () => {
  it('draws the first content with a formula once KaTeX is loaded, and later ones at once', async () => {
    const first = container('<p>x <span class="math-node" data-latex="a^2">a^2</span></p>');
    drawFormulasIn(first);
    await vi.waitFor(() => expect(first.querySelector('.katex')).not.toBeNull());
    const later = container('<span class="math-node" data-latex="b">b</span>');
    drawFormulasIn(later);
    expect(later.querySelector('[data-math-rendered]')?.getAttribute('aria-label')).toBe('b');
  });
});

describe('hydrateManagedImages', () => {
  const picture = (id: string) => ({
    resourceId: id,
    mimeType: 'image/png',
    dataBase64: `${id}==`,
    widthPx: 1,
    heightPx: 1,
  });

  it('fills managed pictures, fetches each id once per cache, skips blank ids', async () => {
    const bridge = installStubBridge({
      get_managed_image: (args) => picture((args as { resourceId: string }).resourceId),
    });
    const root = container(
      '<img data-resource-id=" r1 "><img data-resource-id=""><img src="data:image/png;base64,AA==">',
    );
    const cache = new Map<string, string>();
    const generation: ImageLoadGeneration = { value: 0 };
    await hydrateManagedImages(root, cache, generation);
    const [first, blank] = root.querySelectorAll('img');
    expect(first.getAttribute('src')).toBe('data:image/png;base64,r1==');
    expect(blank.hasAttribute('src')).toBe(false);
    expect(bridge.calls).toEqual([{ cmd: 'get_managed_image', args: { resourceId: 'r1' } }]);

    root.append(container('<img data-resource-id="r1">'));
    await hydrateManagedImages(root, cache, generation);
    expect(bridge.calls.length).toBe(1);
    expect(generation.value).toBe(2);
  });

  it('marks a picture that cannot be read, keeps its own alt, and asks again next time', async () => {
    const bridge = installStubBridge({
      get_managed_image: () => Promise.reject({ code: 'RESOURCE_NOT_FOUND', message: '图片资源已经不存在。' }),
    });
    const root = container(
      '<img data-resource-id="r1" src="data:image/png;base64,old"><img data-resource-id="r2" alt="示意图">',
    );
    const cache = new Map<string, string>();
    const generation = { value: 0 };
    await hydrateManagedImages(root, cache, generation);
    const [first, second] = root.querySelectorAll('img');
    expect(first.getAttribute('data-resource-load-error')).toBe('true');
    expect(first.hasAttribute('src')).toBe(false);
    expect(first.alt).toBe('图片资源暂时无法读取');
    expect(second.alt).toBe('示意图');
    await hydrateManagedImages(root, cache, generation);
    expect(bridge.calls.length).toBe(4);
  });

  it('lets an overtaken run write nothing', async () => {
    let release: (value: unknown) => void = () => {};
    installStubBridge({ get_managed_image: () => new Promise((resolve) => (release = resolve)) });
    const root = container('<img data-resource-id="r1">');
    const generation = { value: 0 };
    const older = hydrateManagedImages(root, new Map(), generation);
    await new Promise((resolve) => setTimeout(resolve, 0));
    generation.value += 1;
    release(picture('r1'));
    await older;
    expect(root.querySelector('img')!.hasAttribute('src')).toBe(false);
  });

  it('leaves a picture alone once it has left the container', async () => {
    let release: (value: unknown) => void = () => {};
    installStubBridge({ get_managed_image: () => new Promise((resolve) => (release = resolve)) });
    const root = container('<img data-resource-id="r1">');
    const image = root.querySelector('img')!;
    const run = hydrateManagedImages(root, new Map(), { value: 0 });
    await new Promise((resolve) => setTimeout(resolve, 0));
    image.remove();
    release(picture('r1'));
    await run;
    expect(image.hasAttribute('src')).toBe(false);
  });
});

describe('sanitizeRichHtml', () => {
  const clean = (html: string) => {
    const holder = document.createElement('div');
    holder.append(sanitizeRichHtml(html));
    return holder.innerHTML;
  };

  it.each([
    [
      'editor markup passes unchanged',
      '<p><strong>a</strong><em>b</em><u>c</u><s>d</s><code>e</code><sup>2</sup><sub>1</sub></p>',
    ],
    ['a formula passes', '<span class="math-node" data-latex="x^2" title="x^2">x^2</span>'],
    ['a managed picture passes', '<img alt="图" width="64" height="48" data-resource-id="r1" data-node-id="n1">'],
    ['a picture as data passes', '<img src="data:image/png;base64,AA==">'],
    [
      'lists, rules and quotes pass',
      '<ol start="3"><li><p>a</p></li></ol><ul><li><p>b</p></li></ul><hr><blockquote><p>c</p></blockquote><pre><code>d</code></pre><h2>e</h2>',
    ],
    [
      'tables with their sizes pass',
      '<table style="min-width: 50px"><colgroup><col style="min-width: 25px"><col style="width: 80px"></colgroup><tbody><tr><th colspan="1" rowspan="1"><p>h</p></th><td colspan="2" rowspan="1" colwidth="80" style="text-align: center"><p>c</p></td></tr></tbody></table>',
    ],
    [
      'older markup passes',
      '<div><b>a</b><i>b</i><del>c</del><strike>d</strike></div><table><thead><tr><th>h</th></tr></thead><tfoot><tr><td>f</td></tr></tfoot></table>',
    ],
    ['a web link passes', '<a href="https://example.org/" target="_blank" rel="noopener noreferrer nofollow">a</a>'],
    ['a mail link passes', '<a href="mailto:a@example.org">a</a>'],
    ['paragraphs of text pass', '<p>已知函数 f(x) = x^2，求 "最小值"</p><p></p><p> 第二段 </p>'],
    ['paragraphs with entities pass', '<p>a &lt;b&gt; &amp; c</p><p>d</p>'],
    ['text without markup passes', ' 已知函数 f(x) = x^2，求 "最小值" '],
    ['text with entities passes', 'a &lt;b&gt; &amp; c'],
  ])('%s', (_reason, html) => {
    expect(clean(html)).toBe(html);
  });

  it.each([
    ['a handler without a space before it', '<img src=x/onerror=alert(1)>', '<img>'],
    ['handlers of any name', '<p onclick="a()" OnMouseOver="b()">t</p>', '<p>t</p>'],
    ['an entity-encoded script link', '<a href="&#106;avascript:alert(1)">a</a>', '<a>a</a>'],
    ['a script link in mixed case with blanks', '<a href=" JaVaScRiPt:alert(1)">a</a>', '<a>a</a>'],
    ['a relative or data link', '<a href="/x">a</a><a href="data:text/html,x">b</a>', '<a>a</a><a>b</a>'],
    ['a style element and its text', '<style>p{display:none}</style><p>t</p>', '<p>t</p>'],
    ['svg with handlers', '<svg onload="a()"><g onclick="b()"><text>t</text></g></svg><p>x</p>', '<p>x</p>'],
    [
      'scripts, frames and forms',
      '<script>a()</script><iframe srcdoc="<b>"></iframe><form><input name="a"></form><p>x</p>',
      '<p>x</p>',
    ],
    ['pictures from elsewhere', '<img src="https://example.org/t.png"><img src="file:///etc/passwd">', '<img><img>'],
    [
      'other classes',
      '<span class="math-node evil" data-latex="x">x</span><p class="big">y</p>',
      '<span class="math-node" data-latex="x">x</span><p>y</p>',
    ],
    [
      'styles other than sizes and alignment',
      '<p style="background:url(javascript:a); width: 50%; position: fixed">t</p><p style="color:red">u</p>',
      '<p style="width: 50%">t</p><p>u</p>',
    ],
    [
      'a size with script in it',
      '<table style="width: expression(alert(1))"><tbody><tr><td>a</td></tr></tbody></table>',
      '<table><tbody><tr><td>a</td></tr></tbody></table>',
    ],
    ['ids, names and other data attributes', '<p id="x" name="y" data-evil="z" aria-hidden="true">t</p>', '<p>t</p>'],
    ['a window other than a new one', '<a href="https://e.org/" target="_top">a</a>', '<a href="https://e.org/">a</a>'],
    [
      'a new window always gets a safe rel',
      '<a href="https://e.org/" target="_blank">a</a>',
      '<a href="https://e.org/" target="_blank" rel="noopener noreferrer nofollow">a</a>',
    ],
    ['a script inside a paragraph', '<p>a<script>b()</script></p><p>c</p>', '<p>a</p><p>c</p>'],
    ['nothing of a carriage return but the line break', '<p>a\r\nb</p><p>c\rd</p>', '<p>a\nb</p><p>c\nd</p>'],
    ['a carriage return of text without markup', 'a\r\nb', 'a\nb'],
  ])('removes %s', (_reason, html, expected) => {
    expect(clean(html)).toBe(expected);
  });

  it.each([
    ['<p>a</p><p></p><p> b </p>', { paragraphs: ['a', '', ' b '] }],
    [' 已知 x = 1 ', { text: ' 已知 x = 1 ' }],
    ['', null],
    ['<p>a &amp; b</p>', null],
    ['a &amp; b', null],
    ['<p>a</p>b', null],
    ['<p><strong>a</strong></p>', null],
    ['a\rb', null],
  ])('reads %j as plain content: %j', (html, expected) => {
    expect(plainContent(html)).toEqual(expected);
  });

  // Formula texts that look to a link check like a scheme ("C:", "javascript:"), to a markup
  // check like an attribute breaking out ("]>", "/>", "</style"), or that a trim would change.
  const TRICKY_FORMULAS = [
    'C:y^{2}=2px',
    'C:\\frac{x^2}{4}+y^2=1',
    'C:\\frac{x^2}{a^2}+\\frac{y^2}{b^2}=1',
    'l:y=kx+1',
    'p: x>1',
    'f:A\\to B',
    'E:\\ x^2=4y',
    'A:B',
    'x:y',
    'javascript:alert(1)',
    'JaVaScRiPt:alert(1)',
    'http://x',
    'data:text/html,x',
    '[x]>1',
    'a-->b',
    'x/>y',
    'a</style>b',
    ' x^2 ',
    '\\text{"引号"}\\&\\#',
  ];
  const formulaHtml = (latex: string) =>
    `<p>设<span class="math-node" data-latex="${escape(latex)}" title="${escape(latex)}" data-node-id="n1">${escape(latex)}</span>。</p>`;
  const escape = (text: string) =>
    text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

  it.each([...TRICKY_FORMULAS, ...EXAM_FORMULAS])('keeps the formula %j as it came', (latex) => {
    const holder = document.createElement('div');
    holder.append(sanitizeRichHtml(formulaHtml(latex)));
    const formula = holder.querySelector('.math-node');
    expect(formula?.getAttribute('data-latex')).toBe(latex);
    expect(formula?.getAttribute('title')).toBe(latex);
    expect(formula?.textContent).toBe(latex);
    expect(holder.querySelector('a, [href]')).toBeNull();
    // Drawn as a formula, as a list draws it.
    renderMathIn(holder);
    expect(holder.querySelector('.math-node .katex')).not.toBeNull();
  });

  it('keeps each formula of snapshot HTML as its LaTeX on the layout canvas', () => {
    // The editor's conversion, reduced to the text it is given: the formulas stand in it as placeholders.
    const asText = (html: string) => [
      { value: new DOMParser().parseFromString(html, 'text/html').body.textContent ?? '' },
    ];
    const html = TRICKY_FORMULAS.map((latex, index) => formulaHtml(latex).replace('n1', `n${index}`)).join('');
    const elements = richContentToElements({ schemaVersion: 1, html, plainText: '' }, new Map(), null, asText);
    expect(elements.filter((element) => element.type === 'latex').map((element) => element.value)).toEqual(
      TRICKY_FORMULAS,
    );
  });

  it('still drops a link scheme outside formula text', () => {
    expect(clean('<a href="javascript:alert(1)" data-latex="javascript:alert(1)">a</a>')).toBe(
      '<a data-latex="javascript:alert(1)">a</a>',
    );
    expect(clean('<p title="x" data-latex="C:x" onclick="a()">t</p>')).toBe('<p title="x" data-latex="C:x">t</p>');
  });

  it('returns a fragment, never text to be parsed again', () => {
    expect(sanitizeRichHtml('<p>a</p>')).toBeInstanceOf(DocumentFragment);
  });
});
