// Building a paper as a teacher does: questions added by hand and drawn at random from a pool
// smaller than asked, ordered within their type, saved as a draft and into the history; the
// history lists, shows, copies ("再次编辑") and deletes papers, one by one and in a batch.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  MESSAGE_BOX,
  answerMessageBox,
  clickOn,
  clickWhenFree,
  createFirstSubject,
  drag,
  finish,
  flowEnvironment,
  option,
  press,
  screenshot,
  seedQuestion,
  slot,
  startSmall,
  typeInto,
  waitForOverlaysGone,
  waitForText,
} from './ui.mjs';
import { invoke } from './session.mjs';
import { printedPages, printedPdf } from './printing.mjs';

const { root, env } = flowEnvironment();
let session = {};

const openNav = (browser, label) => press(browser, label, { within: '//nav[@aria-label="主导航"]' });

const selectedStems = (browser, list) =>
  browser.execute((list) => [...document.querySelectorAll(`${list} .paper-row .stem-summary`)].map((e) => e.textContent.trim()), list);

before(async () => {
  session = await startSmall(env);
  const { browser } = session;
  const subject = await createFirstSubject(browser);
  for (const stem of ['甲题', '乙题', '丙题']) await seedQuestion(browser, subject, stem);
  await browser.refresh();
  await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
});

after(async () => {
  await finish(session, env, root);
});

test('a question is added by hand and the rest drawn at random from a short pool', async () => {
  const { browser } = session;
  await openNav(browser, '选题组卷');
  await waitForText(browser, '甲题', { scope: '.builder__candidate-list' });
  await clickWhenFree(browser, '//div[contains(concat(" ",normalize-space(@class)," ")," candidate ") and contains(.,"甲题")]//button');
  await waitForText(browser, '已加入当前试卷');
  const button = await browser.$('//div[contains(concat(" ",normalize-space(@class)," ")," candidate ") and contains(.,"甲题")]//button');
  assert.equal((await button.getText()).trim(), '已加入');
  assert.equal(await button.isEnabled(), false);

  await clickWhenFree(browser, '[data-action="random-draw"]');
  await waitForText(browser, '从标签候选题库随机抽题');
  // Two questions remain outside the paper: the availability table says so.
  await browser.waitUntil(
    () => browser.execute(() => document.querySelector('[data-type="single_choice"] .random-draw__available-cell')?.textContent.trim() === '2 道'),
    { timeout: 5000, interval: 50, timeoutMsg: 'the availability of single choice did not arrive' },
  );
  console.log(`screenshot: ${await screenshot(browser, 'random-draw')}`);
  await clickOn(browser, 'span', '按总题量', { within: '//div[contains(@class,"el-dialog")]' });
  await typeInto(browser, '[data-field="total-count"] input', '5');
  await browser.keys('Tab');
  await waitForText(browser, '随机抽取并加入 5 道');
  await clickWhenFree(browser, '[data-action="draw"]');
  await waitForText(browser, '计划抽取 5 道，当前实际可抽取 2 道。', { scope: '.el-message-box' });
  // The draw dialog stays open behind the question, so its overlay stays too.
  await press(browser, '加入 2 道', { within: MESSAGE_BOX });
  await waitForText(browser, '已随机抽取并加入 2 道题');
  await clickWhenFree(browser, '[data-action="close-draw"]');
  await waitForOverlaysGone(browser);
  const stems = await selectedStems(browser, '.builder__selected-list');
  assert.equal(stems.length, 3);
  assert.equal(stems[0], '甲题');
  assert.deepEqual([...stems].sort(), ['丙题', '乙题', '甲题'].sort());
});

test('the paper is reordered in edit mode and saved as a draft, then into the history', async () => {
  const { browser } = session;
  await clickWhenFree(browser, '[data-action="enter-edit"]');
  await waitForText(browser, '长按题目的编号或内容区域约 0.4 秒并拖动');
  const before = await selectedStems(browser, '.builder__group-list');
  await clickWhenFree(browser, '(//div[contains(@class,"builder__group-list")]//div[contains(@class,"paper-row")])[1]//button[@data-action="down"]');
  const after = await selectedStems(browser, '.builder__group-list');
  assert.deepEqual(after, [before[1], before[0], before[2]]);
  const numbers = await browser.execute(() => [...document.querySelectorAll('.builder__group-list .paper-row__number')].map((e) => e.textContent.trim()));
  assert.deepEqual(numbers, ['1', '2', '3']);

  await typeInto(browser, '.builder__title input', '期中测验');
  await clickWhenFree(browser, '[data-action="save-draft"]');
  await waitForText(browser, '试卷草稿已保存');
  await clickWhenFree(browser, '[data-action="save-saved"]');
  await waitForText(browser, '试卷与题目快照已保存到历史记录');
  assert.equal(await (await browser.$('[data-action="save-draft"]')).isExisting(), false);
  console.log(`screenshot: ${await screenshot(browser, 'paper-edit')}`);
});

// Finds the formula by double-clicking down a few columns of each page until its dialog opens.
async function doubleClickFormula(browser) {
  const hit = await browser.executeAsync(async (done) => {
    const opened = () => [...document.querySelectorAll('.el-dialog__title')].some((t) => t.textContent === '编辑试卷公式');
    for (const canvas of document.querySelectorAll('.paper-canvas__editor canvas')) {
      canvas.scrollIntoView();
      const rect = canvas.getBoundingClientRect();
      for (const share of [0.15, 0.2, 0.25, 0.3]) {
        for (let y = rect.top + 4; y < rect.bottom - 4; y += 3) {
          // A press first: the editor looks for what was hit on the page pressed last.
          const at = { bubbles: true, button: 0, clientX: rect.left + rect.width * share, clientY: y };
          for (const type of ['mousedown', 'mouseup', 'dblclick']) canvas.dispatchEvent(new MouseEvent(type, at));
          // The dialog is drawn on the page's next update.
          await Promise.resolve();
          await Promise.resolve();
          if (opened()) return done(true);
        }
      }
    }
    done(false);
  });
  assert.ok(hit, 'a double click on the formula opens its dialog');
}

test('a long press reorders, the paper is laid out on A5 landscape, a formula is edited and the pages print', async () => {
  const { browser } = session;
  // One long press and drag within the type: the second row goes first.
  const before = await selectedStems(browser, '.builder__group-list');
  const rows = await browser.$$('.builder__group-list .paper-row .stem-summary');
  await drag(browser, rows[1], rows[0], { hold: 600 });
  await browser.waitUntil(async () => (await selectedStems(browser, '.builder__group-list'))[0] === before[1], {
    timeout: 5000,
    timeoutMsg: 'the long press did not move the row',
  });
  assert.deepEqual(await selectedStems(browser, '.builder__group-list'), [before[1], before[0], before[2]]);

  // A question with a formula joins the paper.
  const subject = (await invoke(browser, 'app_initialize', {})).ok.subjects[0];
  const formulaHtml = '<p>公式题：<span class="math-node" data-latex="x^2+y^2+z^2+w^2" data-node-id="n1">x^2+y^2+z^2+w^2</span></p>';
  const draft = {
    type: 'single_choice',
    stem: { schemaVersion: 1, html: formulaHtml, plainText: '公式题：\\(x^2+y^2+z^2+w^2\\)' },
    options: [option('A'), option('B')],
    answer: slot('A'),
    explanation: slot(''),
    subjectId: subject.id,
    chapterId: subject.chapters[0].id,
    tagIds: [],
  };
  assert.ok((await invoke(browser, 'save_question', { draft })).ok);
  await press(browser, '返回选题');
  await typeInto(browser, 'input[data-test="paper-keyword"]', '公式题');
  await browser.keys('Enter');
  await clickWhenFree(browser, '//div[contains(concat(" ",normalize-space(@class)," ")," candidate ") and contains(.,"公式题")]//button');
  await waitForText(browser, '已加入当前试卷');
  await clickWhenFree(browser, '[data-action="enter-edit"]');

  // The layout opens on the standard A4 page without a template catalogue.
  await clickWhenFree(browser, '[data-action="open-layout"]');
  await waitForText(browser, '试卷排版与打印');
  await waitForText(browser, '标准 A4 页面');
  await browser.waitUntil(
    () => browser.execute(() => !!document.querySelector('.paper-canvas__editor canvas') && !document.querySelector('[data-test="canvas-progress"]')),
    { timeout: 20000, interval: 100, timeoutMsg: 'the canvas was not laid out' },
  );
  const templateLabel = await browser.execute(() => document.querySelector('[data-test="layout-template"]').textContent);
  assert.match(templateLabel, /不使用模板（标准 A4）/);
  assert.match(await (await browser.$('[data-test="canvas-pages"]')).getText(), /^页面：\d+ \/ [1-9]\d*$/);
  console.log(`screenshot: ${await screenshot(browser, 'paper-layout')}`);
  // At the default zoom an A4 page prints at 300 dpi, not at the screen's sharpness.
  const zoom = await browser.execute(() => document.querySelector('[data-test="canvas-zoom"]')?.textContent.trim() ?? '');
  const a4 = await printedPages(browser);
  assert.match(a4.style, /@page \{ size: 210mm 297mm; margin: 0; \}/);
  for (const [width, height] of a4.sizes) assert.ok(width >= 2480 && height >= 3508, `an A4 page printed at ${width} × ${height} (zoom ${zoom})`);
  console.log(`printed A4 at zoom ${zoom}: ${a4.sizes.map((size) => size.join(' × ')).join(', ')}`);
  // On paper: one A4 sheet per laid-out page, each page at full size (an A4 page of 2480 pixels
  // across lies at 300 ppi on a whole sheet; printer margins would make it denser).
  const layoutPages = async () => Number((await (await browser.$('[data-test="canvas-pages"]')).getText()).split('/')[1]);
  const onPaper = printedPdf(a4, root);
  assert.deepEqual([onPaper.sheets, onPaper.sheetMm], [await layoutPages(), [210, 297]], JSON.stringify(onPaper));
  for (const ppi of onPaper.ppi) assert.ok(ppi >= 299 && ppi <= 302, `a page lies at ${ppi} ppi on its sheet`);
  // The window takes the sheet the page names before it prints, and no sheet it cannot print on.
  assert.deepEqual(await invoke(browser, 'plugin:print|set_sheet', { widthMm: 210, heightMm: 297 }), { ok: null });
  assert.ok((await invoke(browser, 'plugin:print|set_sheet', { widthMm: 0, heightMm: 297 })).err);

  // A5 landscape, applied and saved with the paper.
  await clickWhenFree(browser, '[data-action="canvas-page"]');
  await clickWhenFree(browser, '[data-test="canvas-preset"]');
  await clickOn(browser, 'span', 'A5（148 × 210 毫米）', { within: '//div[contains(@class,"el-select-dropdown")]' });
  await clickWhenFree(browser, '[data-test="canvas-landscape"]');
  await clickWhenFree(browser, '[data-action="canvas-apply-paper"]');
  await clickWhenFree(browser, '//div[contains(@class,"builder__preview")]//button[@data-action="save-saved"]');
  await waitForText(browser, '试卷与题目快照已保存到历史记录');
  const listed = await invoke(browser, 'list_papers', { filters: { keyword: '期中测验', status: 'all', page: 1, pageSize: 20 } });
  const stored = await invoke(browser, 'get_paper', { id: listed.ok.items[0].id });
  assert.deepEqual(stored.ok.layout.pageSetup, { widthMm: 210, heightMm: 148 });
  assert.equal(stored.ok.layout.options.paperDirection, 'horizontal');
  assert.deepEqual([stored.ok.layout.options.width, stored.ok.layout.options.height], [559, 794]);
  assert.equal(stored.ok.layout.editor, 'kevrano-paper-canvas');
  console.log(`screenshot: ${await screenshot(browser, 'paper-layout-a5')}`);

  // The formula dialog writes into the paper's copy, which makes the layout stale.
  await doubleClickFormula(browser);
  const latex = await browser.execute(() => document.querySelector('.el-dialog textarea').value);
  assert.equal(latex, 'x^2+y^2+z^2+w^2');
  // Typing goes after the text the field holds, so the new formula is put in as a paste would.
  await browser.execute((text) => {
    const field = document.querySelector('.el-dialog textarea');
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }, 'a^2+b^2');
  assert.equal(await browser.execute(() => document.querySelector('.el-dialog textarea').value), 'a^2+b^2');
  await browser.waitUntil(() => browser.execute(() => !!document.querySelector('[data-test="formula-preview"] .katex')), {
    timeout: 5000,
    timeoutMsg: 'the formula preview did not render',
  });
  console.log(`screenshot: ${await screenshot(browser, 'paper-formula')}`);
  await clickWhenFree(browser, '[data-action="save-formula"]');
  await waitForOverlaysGone(browser);
  await waitForText(browser, '题目、顺序、标题或显示内容已经变化');
  await clickWhenFree(browser, '//div[contains(@class,"builder__preview")]//button[@data-action="save-saved"]');
  await browser.waitUntil(
    async () => {
      const paper = (await invoke(browser, 'get_paper', { id: listed.ok.items[0].id })).ok;
      const stem = paper.items.find((item) => item.snapshot.stem.plainText.startsWith('公式题')).snapshot.stem;
      return stem.html.includes('data-latex="a^2+b^2"') && stem.plainText === '公式题：\\(a^2+b^2\\)';
    },
    { timeout: 5000, interval: 100, timeoutMsg: 'the edited formula did not reach the saved snapshot' },
  );

  // Printed at the print resolution: A5 landscape (794 × 559 editor pixels) at 300 dpi.
  const printed = await printedPages(browser);
  assert.match(printed.style, /@page \{ size: 210\.08mm 147\.9mm; margin: 0; \}/);
  const pages = Number((await (await browser.$('[data-test="canvas-pages"]')).getText()).split('/')[1]);
  assert.equal(printed.sizes.length, pages);
  for (const [width, height] of printed.sizes) assert.ok(width >= 2481 && height >= 1746, `a page printed at ${width} × ${height}`);
  const landscape = printedPdf(printed, root);
  assert.deepEqual([landscape.sheets, landscape.sheetMm], [pages, [210, 148]], JSON.stringify(landscape));

  // Back to the three questions the history expects.
  await press(browser, '返回修改');
  await clickWhenFree(browser, '//div[contains(@class,"paper-row") and contains(.,"公式题")]//button[normalize-space()="移除"]');
  await clickWhenFree(browser, '[data-action="save-saved"]');
  await waitForText(browser, '试卷与题目快照已保存到历史记录');
});

test('the history shows, copies and deletes papers', async () => {
  const { browser } = session;
  await openNav(browser, '历史试卷');
  await waitForText(browser, '期中测验', { scope: '.history__table' });
  await waitForText(browser, '共 1 份试卷');
  await clickWhenFree(browser, '[data-status="draft"]');
  await waitForText(browser, '没有符合当前条件的历史试卷');
  await clickWhenFree(browser, '[data-status="all"]');
  await clickWhenFree(browser, '//button[contains(@class,"history__title") and normalize-space()="期中测验"]');
  await waitForText(browser, '当前内容来自历史题目快照', { scope: 'main' });
  await waitForText(browser, '共 3 题', { scope: 'main' });
  console.log(`screenshot: ${await screenshot(browser, 'history-detail')}`);

  await press(browser, '再次编辑', { within: '//div[contains(@class,"history__bar")]' });
  await waitForText(browser, '已从“期中测验”创建可编辑副本');
  await waitForText(browser, '长按题目的编号或内容区域约 0.4 秒并拖动');
  const title = await browser.execute(() => document.querySelector('.builder__title input').value);
  assert.equal(title, '期中测验（副本）');

  await openNav(browser, '历史试卷');
  await waitForText(browser, '共 2 份试卷');
  await clickWhenFree(browser, '//tr[.//button[normalize-space()="期中测验（副本）"]]//button[normalize-space()="删除"]');
  await waitForText(browser, '当前数据库结构没有试卷回收站', { scope: '.el-message-box' });
  await answerMessageBox(browser, '永久删除');
  await waitForText(browser, '试卷及其题目快照已永久删除');
  await waitForText(browser, '共 1 份试卷');

  await clickWhenFree(browser, '//tr[.//button[normalize-space()="期中测验"]]//td[1]//span[contains(@class,"el-checkbox__inner")]');
  await press(browser, '批量删除（1）');
  await answerMessageBox(browser, '删除 1 份');
  await waitForText(browser, '已永久删除 1 份试卷及其题目快照');
  await waitForText(browser, '没有符合当前条件的历史试卷');
  console.log(`screenshot: ${await screenshot(browser, 'history-empty')}`);
});
