// The import review and the bank's summaries at the window sizes teachers use: the bank exported
// to Excel and imported again, its formulas drawn as formulas; the page keeps its padding from the
// sidebar, its buttons stay inside the window, a tall formula is not cut, nor a table's first row.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { invoke } from './session.mjs';
import {
  SMALLEST,
  answerGtkDialog,
  answerMessageBox,
  createFirstSubject,
  finish,
  flowEnvironment,
  press,
  screenshot,
  seedQuestion,
  startSmall,
  typeInto,
  waitForText,
} from './ui.mjs';

const { root, env } = flowEnvironment();
let session = {};

const INTEGRAL = '\\int_{0}^{1} x^{2}\\,dx';
const PAGE = '//section[@data-test="word-import-page"]';
const SIZES = [
  { width: 1440, height: 900 },
  SMALLEST,
];

const content = (html, plainText) => ({ schemaVersion: 1, html, plainText });

before(async () => {
  session = await startSmall(env);
  const { browser } = session;
  const subject = await createFirstSubject(browser);
  const formula = `<span class="math-node" data-latex="${INTEGRAL}" data-node-id="n1">${INTEGRAL}</span>`;
  await seedQuestion(browser, subject, content(`<p>求定积分 ${formula} 的值。</p>`, `求定积分 \\(${INTEGRAL}\\) 的值。`));
  const table = '<table><tbody><tr><td><p>甲组</p></td><td><p>12</p></td></tr><tr><td><p>乙组</p></td><td><p>15</p></td></tr></tbody></table>';
  await seedQuestion(browser, subject, content(`<p>下表是两组的人数：</p>${table}`, '下表是两组的人数：\n甲组 12\n乙组 15'));
  await browser.refresh();
  await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
});

after(async () => {
  await finish(session, env, root);
});

async function resize(browser, { width, height }) {
  await browser.setWindowRect(null, null, width, height);
  await browser.waitUntil(() => browser.execute((w, h) => innerWidth === w && innerHeight === h, width, height), {
    timeout: 5000,
    interval: 50,
    timeoutMsg: `the page did not become ${width} x ${height}`,
  });
}

// What of the page is out of place: boxes reaching past the window, text against the sidebar,
// formulas and table rows that a box around them cuts.
function layoutProblems(browser, { buttons, formulas, rows, padded }) {
  return browser.execute(
    (buttons, formulas, rows, padded) => {
      const found = [];
      const text = (e) => e.textContent.trim().replace(/\s+/g, ' ').slice(0, 30);
      for (const label of buttons) {
        const button = [...document.querySelectorAll('button')].find((b) => b.offsetParent && b.textContent.trim().startsWith(label));
        if (!button) {
          found.push(`no button "${label}"`);
          continue;
        }
        const r = button.getBoundingClientRect();
        if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight)
          found.push(`"${label}" at ${Math.round(r.left)},${Math.round(r.top)}–${Math.round(r.right)},${Math.round(r.bottom)}`);
      }
      // Every box that cuts what overflows it, up to the scrolling list that holds the row.
      const cut = (element, what) => {
        const r = element.getBoundingClientRect();
        for (let box = element.parentElement; box && box !== document.body; box = box.parentElement) {
          const style = getComputedStyle(box);
          if (style.overflowY === 'visible') continue;
          const b = box.getBoundingClientRect();
          if (r.top < b.top - 0.5 || r.bottom > b.bottom + 0.5) {
            found.push(`${what} "${text(element)}" (${Math.round(r.top)}–${Math.round(r.bottom)}) cut by ${box.className} (${Math.round(b.top)}–${Math.round(b.bottom)})`);
          }
          if (style.overflowY === 'auto' || style.overflowY === 'scroll') break;
        }
      };
      for (const selector of formulas) for (const formula of document.querySelectorAll(selector)) cut(formula, 'formula');
      for (const selector of rows) for (const row of document.querySelectorAll(selector)) cut(row, 'table row');
      for (const selector of padded) {
        const element = document.querySelector(selector);
        const sidebar = document.querySelector('.page-sidebar');
        if (!element || !sidebar) continue;
        const gap = element.getBoundingClientRect().left - sidebar.getBoundingClientRect().right;
        if (gap < 16) found.push(`${selector} stands ${Math.round(gap)} px from the sidebar`);
      }
      return found;
    },
    buttons,
    formulas,
    rows,
    padded,
  );
}

test('the bank exported to Excel comes back with its formulas, and the review fits the window', async () => {
  const { browser } = session;
  const file = path.join(root, 'bank.xlsx');
  const exported = await invoke(browser, 'export_question_bank', { format: 'xlsx', outputPath: file });
  assert.ok(exported.ok, JSON.stringify(exported.err));

  const url = new URL(await browser.getUrl());
  url.pathname = '/word-import';
  await browser.url(url.toString());
  await (await browser.$('[data-test="word-import-page"]')).waitForDisplayed({ timeout: 10000 });
  await press(browser, '选择 Excel 文件', { within: PAGE });
  answerGtkDialog('选择要导入的 Excel 题库', file);
  await waitForText(browser, 'bank.xlsx', { scope: '[data-test="word-import-page"]', timeout: 10000 });
  await press(browser, '开始离线识别', { within: PAGE });
  await browser.waitUntil(async () => (await browser.$$('[data-test="review-item"]')).length === 2, {
    timeout: 15000,
    timeoutMsg: 'the exported questions were not listed',
  });
  // The integral comes back a formula: drawn, no LaTeX left in the list.
  const integral = await browser.execute(() =>
    [...document.querySelectorAll('[data-test="review-item-stem"]')].map((stem) => [!!stem.querySelector('.katex'), stem.innerText.includes('\\int')]),
  );
  assert.ok(integral.some(([drawn, raw]) => drawn && !raw), JSON.stringify(integral));

  for (const size of SIZES) {
    await resize(browser, size);
    await browser.execute(() => document.querySelector('[data-test="review-item"]')?.click());
    const problems = await layoutProblems(browser, {
      buttons: ['导入本批', '明确跳过并移出'],
      formulas: ['[data-test="review-item-stem"] .katex .base'],
      rows: [],
      padded: ['.page-header__title', '.page-header__subtitle', '[data-test="review-list"]'],
    });
    assert.deepEqual(problems, [], `the review at ${size.width} x ${size.height}`);
    if (size === SMALLEST) console.log(`screenshot: ${await screenshot(browser, 'review-layout-import')}`);
  }
});

test('search results draw a tall formula whole and a table stem without cutting its first row', async () => {
  const { browser } = session;
  await press(browser, '题库管理', { within: '//nav[@aria-label="主导航"]' });
  // The review left behind is kept as a draft.
  const leaving = await browser.execute(() => document.querySelector('.el-message-box')?.textContent ?? '');
  if (leaving.includes('保留草稿并离开')) await answerMessageBox(browser, '保留草稿并离开');
  await (await browser.$('.question-bank__keyword input')).waitForDisplayed({ timeout: 10000 });
  for (const [keyword, check] of [
    ['定积分', { formulas: ['.stem-summary .katex .base'], rows: [] }],
    ['两组', { formulas: [], rows: ['.stem-summary tr:first-child'] }],
  ]) {
    await typeInto(browser, '.question-bank__keyword input', keyword);
    await browser.keys('Enter');
    await browser.waitUntil(
      () => browser.execute((keyword) => [...document.querySelectorAll('.stem-summary')].some((s) => s.textContent.includes(keyword)), keyword),
      { timeout: 10000, timeoutMsg: `no result for ${keyword}` },
    );
    for (const size of SIZES) {
      await resize(browser, size);
      const problems = await layoutProblems(browser, { buttons: [], padded: [], ...check });
      assert.deepEqual(problems, [], `${keyword} at ${size.width} x ${size.height}`);
      if (size === SMALLEST) console.log(`screenshot: ${await screenshot(browser, `review-layout-search-${keyword}`)}`);
    }
  }
});
