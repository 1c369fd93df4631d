// A short paper printed through GTK's print dialog on the sheets a school uses (A4 landscape, A3
// landscape in two columns, B4): every sheet carries its page the right way round, as the canvas
// drew it. Then the paper is saved with its layout, opened again from the history and printed
// once more, as it was saved; the copy made to edit it again, left unsaved and opened once more,
// keeps its layout current until the paper changes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { invoke } from './session.mjs';
import { inkDifference, inkedCells, pictureInk, printedPages, printedPdf, sheetInk } from './printing.mjs';
import {
  clickOn,
  clickWhenFree,
  createFirstSubject,
  finish,
  flowEnvironment,
  openFromHistory,
  press,
  screenshot,
  seedQuestion,
  startSmall,
  typeInto,
  waitForStillness,
  waitForText,
} from './ui.mjs';

const { root, env } = flowEnvironment();
let session = {};

const TITLE = '高二物理周测';
const HAND_EDIT = 'EDITED';
const STEMS = [
  '一辆汽车以 10 m/s 的速度匀速行驶，司机发现前方障碍物后立即刹车，加速度大小为 2 m/s²，求刹车后 6 s 内的位移。',
  '质量为 2 kg 的物体静止在水平地面上，受到 10 N 的水平拉力作用，动摩擦因数为 0.2，求物体的加速度。',
  '一个电阻两端的电压为 6 V，通过的电流为 0.5 A，求这个电阻的阻值和它消耗的电功率。',
];
// The last one is the paper's page when it is saved.
const SHEETS = [
  { name: 'a4-landscape', preset: 'A4（210 × 297 毫米）', landscape: true, columns: null, sheetMm: [297, 210] },
  { name: 'a3-two-columns', preset: 'A3（297 × 420 毫米）', landscape: true, columns: '两栏', sheetMm: [420, 297] },
  { name: 'b4', preset: 'B4（257 × 364 毫米）', landscape: false, columns: '一栏', sheetMm: [257, 364] },
];
const CANVAS_READY = () =>
  !!document.querySelector('.paper-canvas__editor canvas') && !document.querySelector('[data-test="canvas-progress"]');

before(async () => {
  session = await startSmall(env);
  const { browser } = session;
  const subject = await createFirstSubject(browser);
  for (const stem of STEMS) await seedQuestion(browser, subject, stem);
  await browser.refresh();
  await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
});

after(async () => {
  await finish(session, env, root);
});

// Whether the stale notice shows, and whether 打印 and 重新生成 can be pressed.
const canvasState = (browser) =>
  browser.execute(() => ({
    stale: !!document.querySelector('[data-test="canvas-stale"]'),
    print: !document.querySelector('[data-action="canvas-print"]').disabled,
    regenerate: !document.querySelector('[data-action="canvas-regenerate"]').disabled,
  }));

const pageCount = async (browser) =>
  Number((await (await browser.$('[data-test="canvas-pages"]')).getText()).split('/')[1]);

async function choosePaper(browser, { preset, landscape, columns }) {
  if (!(await browser.execute(() => !!document.querySelector('[data-test="canvas-page-menu"]')))) {
    await clickWhenFree(browser, '[data-action="canvas-page"]');
  }
  await clickWhenFree(browser, '[data-test="canvas-preset"]');
  await clickOn(browser, 'span', preset, { within: '//div[contains(@class,"el-select-dropdown")]' });
  await clickOn(browser, 'span', landscape ? '横向' : '纵向', { within: '//div[@data-test="canvas-page-menu"]' });
  await clickWhenFree(browser, '[data-action="canvas-apply-paper"]');
  if (columns) await clickOn(browser, 'span', columns, { within: '//div[@data-test="canvas-page-menu"]' });
  await waitForStillness(browser);
}

// Prints the canvas through the print dialog into a PDF: its sheets, the ink of each sheet and of
// the page picture it was printed from, and a picture of the canvas and of sheet 1 to look at.
async function printSheets(browser, name) {
  const printed = await printedPages(browser);
  const pictures = await pictureInk(browser);
  const pdf = printedPdf(printed, root);
  const sheets = sheetInk(pdf.file);
  const canvasPicture = await screenshot(browser, `print-sheets-${name}-canvas`);
  console.log(`screenshot: ${canvasPicture}`);
  const sheetPicture = path.join(path.dirname(canvasPicture), `print-sheets-${name}-sheet`);
  execFileSync('pdftoppm', ['-r', '40', '-f', '1', '-l', '1', '-png', '-singlefile', pdf.file, sheetPicture]);
  console.log(`screenshot: ${sheetPicture}.png`);
  return { pdf, pictures, sheets };
}

// Every sheet has the size and orientation asked for and carries its page picture's ink where the
// picture has it: a blank, shrunk, cut or turned page fails.
function assertSheetsCarryPages({ pdf, pictures, sheets }, sheetMm, pages, name) {
  assert.deepEqual([pdf.sheets, pdf.sheetMm], [pages, sheetMm], `${name}: ${JSON.stringify(pdf)}`);
  assert.equal(pictures.length, pages, name);
  sheets.forEach((sheet, index) => {
    const picture = pictures[index];
    assert.ok(inkedCells(picture) >= 10, `${name}: page ${index + 1} has ink on the canvas`);
    assert.equal(sheet.width > sheet.height, sheetMm[0] > sheetMm[1], `${name}: sheet ${index + 1} lies the right way`);
    const differ = inkDifference(sheet, picture);
    assert.ok(differ <= 0.03 * inkedCells(picture) + 2, `${name}: sheet ${index + 1} differs from its page in ${differ} of ${inkedCells(picture)} cells`);
  });
}

let printedBeforeSave = null;

test('a short paper prints on A4 landscape, A3 landscape in two columns and B4, each page on its sheet', async () => {
  const { browser } = session;
  await press(browser, '选题组卷', { within: '//nav[@aria-label="主导航"]' });
  for (const stem of STEMS) {
    const words = stem.slice(0, 8);
    await typeInto(browser, 'input[data-test="paper-keyword"]', words);
    await browser.keys('Enter');
    await clickWhenFree(browser, `//div[contains(concat(" ",normalize-space(@class)," ")," candidate ") and contains(.,"${words}")]//button`);
    await waitForText(browser, '已加入当前试卷');
  }
  await clickWhenFree(browser, '[data-action="enter-edit"]');
  await typeInto(browser, '.builder__title input', TITLE);
  await clickWhenFree(browser, '[data-action="open-layout"]');
  await waitForText(browser, '试卷排版与打印');
  await browser.waitUntil(() => browser.execute(CANVAS_READY), { timeout: 20000, interval: 100, timeoutMsg: 'the canvas was not laid out' });

  // A hand edit at the start of the page, kept with the layout through every page change.
  await browser.execute(() => {
    const canvas = document.querySelector('.paper-canvas__editor canvas');
    canvas.scrollIntoView();
    const rect = canvas.getBoundingClientRect();
    const at = { bubbles: true, clientX: rect.left + rect.width / 2, clientY: rect.top + rect.height * 0.09, button: 0 };
    for (const type of ['mousedown', 'mouseup', 'click']) canvas.dispatchEvent(new MouseEvent(type, at));
  });
  await browser.keys(HAND_EDIT);

  for (const sheet of SHEETS) {
    await choosePaper(browser, sheet);
    const printed = await printSheets(browser, sheet.name);
    assertSheetsCarryPages(printed, sheet.sheetMm, await pageCount(browser), sheet.name);
    console.log(`${sheet.name}: ${printed.pdf.sheets} sheets of ${printed.pdf.sheetMm.join(' × ')} mm, ink cells ${printed.sheets.map(inkedCells).join(', ')}`);
    printedBeforeSave = printed;
  }
});

test('the paper saved with its layout opens again from the history and prints as it was saved', async () => {
  const { browser } = session;
  assert.ok(printedBeforeSave, 'the paper was printed before it was saved');
  const pages = await pageCount(browser);
  await clickWhenFree(browser, '//div[contains(@class,"builder__preview")]//button[@data-action="save-saved"]');
  await waitForText(browser, '试卷与题目快照已保存到历史记录');
  const listed = await invoke(browser, 'list_papers', { filters: { keyword: TITLE, status: 'saved', page: 1, pageSize: 20 } });
  const stored = (await invoke(browser, 'get_paper', { id: listed.ok.items[0].id })).ok;
  assert.deepEqual(stored.layout.pageSetup, { widthMm: 257, heightMm: 364 });
  const texts = JSON.stringify(stored.layout.data.main.map((element) => element.value ?? ''));
  assert.ok(texts.replace(/","/g, '').includes(HAND_EDIT), 'the hand edit is stored with the layout');

  await openFromHistory(browser, TITLE, { action: '再次编辑' });
  assert.equal(await browser.execute(() => document.querySelector('.builder__title input').value), `${TITLE}（副本）`);
  await clickWhenFree(browser, '[data-action="open-layout"]');
  await waitForText(browser, '试卷排版与打印');
  await browser.waitUntil(() => browser.execute(CANVAS_READY), { timeout: 20000, interval: 100, timeoutMsg: 'the saved layout was not drawn' });
  assert.deepEqual(await canvasState(browser), { stale: false, print: true, regenerate: true });
  assert.equal(await pageCount(browser), pages);

  const again = await printSheets(browser, 'b4-reopened');
  assertSheetsCarryPages(again, [257, 364], pages, 'b4 reopened');
  // The very pages printed before the save, hand edit and all.
  again.sheets.forEach((sheet, index) => {
    const differ = inkDifference(sheet, printedBeforeSave.sheets[index]);
    assert.ok(differ <= 2, `sheet ${index + 1} printed again differs from the one before the save in ${differ} cells`);
  });
});

test('the copy left unsaved opens again from the history with its layout current, until the paper changes', async () => {
  const { browser } = session;
  const copyTitle = `${TITLE}（副本）`;
  await openFromHistory(browser, copyTitle);
  assert.equal(await browser.execute(() => document.querySelector('.builder__title input').value), copyTitle);
  await clickWhenFree(browser, '[data-action="open-layout"]');
  await waitForText(browser, '试卷排版与打印');
  await browser.waitUntil(() => browser.execute(CANVAS_READY), { timeout: 20000, interval: 100, timeoutMsg: 'the copy\'s layout was not drawn' });
  assert.deepEqual(await canvasState(browser), { stale: false, print: true, regenerate: true });

  // Another title is a real change of the paper: the stored layout is out of date.
  await clickWhenFree(browser, '[data-action="back-to-edit"]');
  await typeInto(browser, '.builder__title input', `${TITLE}（改）`);
  await clickWhenFree(browser, '[data-action="open-layout"]');
  await waitForText(browser, '题目、顺序、标题或显示内容已经变化', { timeout: 20000 });
});
