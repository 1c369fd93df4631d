// A paper of exam formulas laid out and printed as a teacher prints one: on the printed page each
// formula is as wide as the bank list draws it, no command name stands as text, and the Chinese
// of \text{} is there. Each formula stands between two black squares, which the page is searched
// for; a question holding only the two squares gives the gap they leave by themselves.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { EXAM_FORMULAS } from './examFormulas.mjs';
import { printedPages, printedPdf } from './printing.mjs';
import * as ui from './ui.mjs';

const { root, env } = ui.flowEnvironment();
let session = {};

const MARK = '■';
const escapeHtml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
const stemOf = (latex, index) =>
  latex === null
    ? { schemaVersion: 1, html: `<p>${MARK}${MARK}</p>`, plainText: `${MARK}${MARK}` }
    : {
        schemaVersion: 1,
        html: `<p>${MARK}<span class="math-node" data-latex="${escapeHtml(latex)}" data-node-id="f${index}">${escapeHtml(latex)}</span>${MARK}</p>`,
        plainText: `${MARK}\\(${latex}\\)${MARK}`,
      };

// Command names a drawer that does not know them prints as text; none of them is a word a
// formula shows (as "lim" or "sin" are).
// One thread: the machine runs other work, and many threads of a small reading only wait on each other.
const OCR = { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], env: { ...process.env, OMP_THREAD_LIMIT: '1' } };

const COMMAND_NAMES = [
  'mathrm', 'lfloor', 'rfloor', 'lceil', 'rceil', 'underset', 'xrightarrow', 'rightleftharpoons', 'cong', 'because',
  'therefore', 'subseteq', 'varnothing', 'approx', 'boldsymbol', 'xlongequal', 'uparrow', 'neq', 'geq', 'leq',
  'mathbb', 'mathbf', 'text', 'frac', 'sqrt', 'perp', 'triangle', 'overrightarrow', 'begin', 'pmatrix', 'vmatrix',
  'cases', 'circ', 'angle', 'alpha', 'beta', 'cdot', 'infty', 'parallel', 'odot', 'overline', 'widehat', 'binom',
  'lvert', 'rvert', 'vec', 'textcircled', 'oiint', 'Rho', 'Tau', 'Chi', 'Iota', 'Kappa', 'Omicron',
];

before(async () => {
  session = await ui.startSmall(env);
  const { browser } = session;
  const subject = await ui.createFirstSubject(browser);
  for (const [index, latex] of [null, ...EXAM_FORMULAS].entries()) await ui.seedQuestion(browser, subject, stemOf(latex, index));
});

after(async () => {
  await ui.finish(session, env, root);
});

// The gray page of a PGM file.
function readGray(file) {
  const pgm = readFileSync(file);
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 40).toString('latin1'));
  assert.ok(header, `${file} is a gray picture`);
  return { width: Number(header[1]), height: Number(header[2]), gray: pgm.subarray(header[0].length) };
}

// Solid black squares: runs of ink of one extent stacked about as high as they are wide.
function blackSquares({ width, height, gray }, minSide, maxSide) {
  const open = [];
  const found = [];
  for (let y = 0; y < height; y += 1) {
    const runs = [];
    for (let x = 0; x < width; x += 1) {
      if (gray[y * width + x] >= 100) continue;
      const start = x;
      while (x < width && gray[y * width + x] < 100) x += 1;
      if (x - start >= minSide && x - start <= maxSide) runs.push([start, x]);
    }
    for (const box of open) box.seen = false;
    for (const [x0, x1] of runs) {
      const box = open.find((b) => Math.abs(b.x0 - x0) <= 2 && Math.abs(b.x1 - x1) <= 2);
      if (box) Object.assign(box, { y1: y + 1, seen: true });
      else open.push({ x0, x1, y0: y, y1: y + 1, seen: true });
    }
    for (let i = open.length - 1; i >= 0; i -= 1) if (!open[i].seen) found.push(...open.splice(i, 1));
  }
  found.push(...open);
  return found.filter((b) => {
    const side = b.x1 - b.x0;
    return Math.abs(b.y1 - b.y0 - side) <= 0.2 * side;
  });
}

// The squares in pairs on one line, in reading order: the gap between each pair.
function squareGaps(squares) {
  const lines = [];
  for (const square of [...squares].sort((a, b) => a.y0 - b.y0 || a.x0 - b.x0)) {
    const centre = (square.y0 + square.y1) / 2;
    const line = lines.find((l) => Math.abs(l.centre - centre) < (square.x1 - square.x0) / 2);
    if (line) line.squares.push(square);
    else lines.push({ centre, squares: [square] });
  }
  return lines.map(({ centre, squares: own }) => {
    own.sort((a, b) => a.x0 - b.x0);
    const [left, right] = own;
    return { centre, count: own.length, gap: own.length === 2 ? right.x0 - left.x1 : null, x0: left.x1, x1: right?.x0 };
  });
}

// What the OCR reads in the formula between a line's squares: the small text above an arrow is
// read best enlarged, and the thin strokes of a CJK font sometimes only in gray, sometimes only
// in black and white, so each way is read and the readings are put together.
function readFormula(page, line, file) {
  const x0 = line.x0;
  const y0 = Math.max(0, Math.round(line.centre - 1.6 * line.em));
  const [width, height] = [line.x1 - line.x0, Math.min(page.height, Math.round(line.centre + 0.8 * line.em)) - y0];
  let read = '';
  for (const [zoom, threshold] of [[2, null], [3, 160], [4, 200]]) {
    const pixels = Buffer.alloc(zoom * zoom * width * height);
    for (let y = 0; y < zoom * height; y += 1) {
      for (let x = 0; x < zoom * width; x += 1) {
        const gray = page.gray[(y0 + Math.floor(y / zoom)) * page.width + x0 + Math.floor(x / zoom)];
        pixels[y * zoom * width + x] = threshold === null ? gray : gray < threshold ? 0 : 255;
      }
    }
    writeFileSync(file, Buffer.concat([Buffer.from(`P5\n${zoom * width} ${zoom * height}\n255\n`), pixels]));
    for (const layout of ['6', '11']) {
      read += `|${execFileSync('tesseract', [file, '-', '--psm', layout, '-l', 'chi_sim'], OCR)}`;
    }
  }
  return read;
}

// In the bank's own list: every formula drawn, among them one that begins with a name and a colon.
test('the bank list draws every formula, also one that begins with a name and a colon', async () => {
  const { browser } = session;
  await ui.press(browser, '题库管理', { within: '//nav[@aria-label="主导航"]' });
  await ui.typeInto(browser, '.question-bank__keyword input', 'frac{x^2}{4}');
  await browser.keys('Enter');
  const drawn = () =>
    browser.execute(() => {
      const formulas = [...document.querySelectorAll('.question-bank__table .el-table__body .math-node')];
      return formulas.map((formula) => ({ latex: formula.getAttribute('data-latex'), drawn: !!formula.querySelector('.katex') }));
    });
  await browser.waitUntil(async () => (await drawn()).some((formula) => formula.drawn), {
    timeout: 10000,
    interval: 100,
    timeoutMsg: 'the bank list drew no formula',
  });
  assert.deepEqual(await drawn(), [{ latex: 'C:\\frac{x^2}{4}+y^2=1', drawn: true }]);
  console.log(`screenshot: ${await ui.screenshot(browser, 'paper-formulas-question-bank')}`);
  await ui.typeInto(browser, '.question-bank__keyword input', ' ');
  await browser.keys('Enter');
});

test('every formula prints as the bank list draws it: its width, no command names, its Chinese', async () => {
  const { browser } = session;
  await ui.press(browser, '选题组卷', { within: '//nav[@aria-label="主导航"]' });
  const expected = EXAM_FORMULAS.length + 1;
  // More questions than the list's first page holds: one page shows them all.
  await ui.clickWhenFree(browser, '.builder__pager .el-pagination__sizes .el-select__wrapper');
  await ui.clickWhenFree(browser, '//li[contains(@class, "el-select-dropdown__item")][contains(., "100")]');
  // The candidates are the bank list's summaries; each formula's width there, in em of its text.
  await browser.waitUntil(
    () =>
      browser.execute(
        (expected) =>
          document.querySelectorAll('.builder__candidate-list .candidate').length === expected &&
          document.querySelectorAll('.builder__candidate-list .candidate .katex').length === expected - 1,
        expected,
      ),
    { timeout: 20000, interval: 100, timeoutMsg: 'the bank list did not draw every formula' },
  );
  // Measured once KaTeX's fonts are in: before, its boxes have the widths of a fallback font.
  const listed = await browser.executeAsync(async (done) => {
    await document.fonts.ready;
    await new Promise((settled) => requestAnimationFrame(() => requestAnimationFrame(settled)));
    done([...document.querySelectorAll('.builder__candidate-list .candidate')].map((candidate) => {
      const summary = candidate.querySelector('.stem-summary');
      const formula = summary.querySelector('.math-node');
      // KaTeX may break a long formula after a relation: the widths of its lines add up.
      const drawn = formula?.querySelector('.katex-html');
      const width = drawn ? [...drawn.getClientRects()].reduce((sum, rect) => sum + rect.width, 0) : 0;
      return {
        id: candidate.getAttribute('data-question-id'),
        latex: formula?.getAttribute('data-latex') ?? null,
        em: width / parseFloat(getComputedStyle(summary).fontSize),
        markup: formula && !width ? formula.innerHTML.slice(0, 300) : '',
      };
    }));
  });
  assert.equal(listed.length, expected);
  assert.deepEqual(listed.filter((question) => question.markup), [], 'every formula in the list has a width');
  console.log(`screenshot: ${await ui.screenshot(browser, 'paper-formulas-bank-list')}`);
  for (const { id } of listed) {
    await ui.clickWhenFree(browser, `//div[@data-question-id="${id}"]//button[@data-action="add"]`);
  }
  await ui.clickWhenFree(browser, '[data-action="enter-edit"]');
  await ui.clickWhenFree(browser, '[data-action="open-layout"]');
  await ui.waitForText(browser, '试卷排版与打印');
  // Laid out: the pages are drawn and the progress panel is gone.
  const laidOut = () =>
    !!document.querySelector('.paper-canvas__editor canvas') && !document.querySelector('[data-test="canvas-progress"]');
  await browser.waitUntil(() => browser.execute(laidOut), { timeout: 60000, interval: 100, timeoutMsg: 'no layout' });
  console.log(`screenshot: ${await ui.screenshot(browser, 'paper-formulas-canvas')}`);

  const printed = printedPdf(await printedPages(browser), root);
  const pages = path.join(root, 'formula-pages');
  execFileSync('pdftoppm', ['-r', '300', '-gray', printed.file, pages]);
  const sheet = path.join(path.dirname(await ui.screenshot(browser, 'paper-formulas-window')), 'paper-formulas-sheet');
  execFileSync('pdftoppm', ['-r', '150', '-png', printed.file, sheet]);
  execFileSync('pdftoppm', ['-r', '300', '-f', '1', '-l', '1', '-png', '-singlefile', printed.file, `${sheet}-300dpi`]);
  console.log(`screenshot: ${sheet}-*.png`);
  const files = readdirSync(root)
    .filter((name) => name.startsWith('formula-pages') && name.endsWith('.pgm'))
    .sort()
    .map((name) => path.join(root, name));
  assert.equal(files.length, printed.sheets);

  const gaps = [];
  let text = '';
  for (const file of files) {
    const page = readGray(file);
    // The text is 16 page pixels high; a square is most of that.
    const em = (16 * page.width) / 794;
    const lines = squareGaps(blackSquares(page, Math.round(0.5 * em), Math.round(1.1 * em)));
    gaps.push(...lines.map((line) => ({ ...line, em, page })));
    // Command names are Latin letters: the English model reads them, and fast.
    text += execFileSync('tesseract', [file, '-', '-l', 'eng'], OCR);
  }
  const named = COMMAND_NAMES.filter((name) => new RegExp(`(?<![A-Za-z])${name}(?![A-Za-z])`).test(text));
  assert.deepEqual(named, [], `no command name is printed as text:\n${text}`);
  assert.deepEqual(gaps.map((line) => line.count), Array(expected).fill(2), 'two squares on each question line, and no other squares');

  // The paper holds the questions in the order they were added.
  const alone = gaps[listed.findIndex((question) => question.latex === null)].gap;
  const wrong = [];
  listed.forEach(({ latex, em }, index) => {
    if (latex === null) return;
    const onPaper = (gaps[index].gap - alone) / gaps[index].em;
    // The list draws fractions and roots at 0.8 of its size, so that a row keeps its lines.
    const shrunk = /\\(?:d?frac|sqrt|binom)/.test(latex);
    const [low, high] = [0.9 * em, (shrunk ? 1.1 / 0.8 : 1.1) * em];
    console.log(`${latex}: ${em.toFixed(2)} em in the list, ${onPaper.toFixed(2)} em printed`);
    if (!(onPaper >= low && onPaper <= high)) wrong.push(`${latex}: ${onPaper.toFixed(2)} em printed, ${em.toFixed(2)} em in the list`);
  });
  assert.deepEqual(wrong, [], 'each formula prints as wide as the bank list draws it');

  // The Chinese of each formula's \text{}, read in that formula.
  const lost = [];
  listed.forEach(({ latex }, index) => {
    const chinese = [...(latex ?? '').matchAll(/\\text\{([^}]*)\}/g)].map((match) => match[1].replace(/\P{Script=Han}+/gu, '')).filter(Boolean);
    if (chinese.length === 0) return;
    const read = readFormula(gaps[index].page, gaps[index], path.join(path.dirname(sheet), `paper-formulas-read-${index}.pgm`)).replace(/\s+/g, '');
    // A dropped text leaves nothing to read; the OCR misreads a character now and then (点 set
    // small over an arrow it never reads), so each word counts as there with half its characters.
    for (const words of chinese) {
      const found = [...words].filter((character) => read.includes(character)).length;
      if (!read.includes(words)) console.log(`${words} in ${latex}: ${found} of ${words.length} characters read`);
      if (2 * found < words.length) lost.push(`${words} in ${latex}, read as “${read}”`);
    }
  });
  assert.deepEqual(lost, [], 'the Chinese of \\text{} is on the printed page');
});
