// A paper laid out through a template as 组卷 sites write one (zujuanTemplate.mjs): the 评卷人|得分
// box beside the section heading keeps 评卷人 on one line as LibreOffice does, the diagram of
// shapes and text boxes is named in the warning, and the table of pictures after it is drawn with
// its pictures, on the canvas and in the Word export alike.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { printedPages, printedPdf } from './printing.mjs';
import { invoke } from './session.mjs';
import { configureSchoolTemplate, exportThroughLibreOffice, storeTemplatePaper } from './templatePapers.mjs';
import {
  clickOn,
  clickWhenFree,
  createFirstSubject,
  finish,
  flowEnvironment,
  openFromHistory,
  screenshot,
  startSmall,
  waitForCanvasWithTemplate,
} from './ui.mjs';
import { zujuanTemplate } from './zujuanTemplate.mjs';

const { root, env } = flowEnvironment();
let session = {};
let paperId = '';
let templateId = '';

const TITLE = '2024-2025学年度高二年级期末考试 物理试卷';
// The colours of the template's two pictures.
const RED = [200, 40, 40];
const BLUE = [40, 40, 200];

before(async () => {
  session = await startSmall(env);
  const { browser } = session;
  const subject = await createFirstSubject(browser);
  // The samples at 四号, larger than the 五号 the template's other runs take from its defaults;
  // the heading beside its box stays the template's own.
  const { template, imported } = await configureSchoolTemplate(
    browser,
    env.HOME,
    '组卷网模板.docx',
    zujuanTemplate({ questionSize: 28 }),
    '2024-2025',
    { range: '1．下列', question: '1．下列', option: 'A．电流' },
  );
  assert.equal(imported.diagnostics[0]?.code, 'TEMPLATE_SHAPES_NOT_ON_CANVAS', 'the diagram is named at import');
  templateId = template.id;
  paperId = (await storeTemplatePaper(browser, subject, templateId, TITLE, 2)).id;
});

after(async () => {
  await finish(session, env, root);
});

const near = (data, i, [r, g, b]) => Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b) < 30;

// How many pixels of the first printed sheet, drawn at 50 dpi, are near each colour.
function sheetPixels(pdf, colours) {
  const base = `${pdf}-colours`;
  execFileSync('pdftoppm', ['-r', '50', '-f', '1', '-l', '1', '-singlefile', pdf, base]);
  const ppm = readFileSync(`${base}.ppm`);
  const [header] = /^P6\s+\d+\s+\d+\s+255\s/.exec(ppm.subarray(0, 40).toString('latin1'));
  const data = ppm.subarray(header.length);
  return colours.map((colour) => {
    let count = 0;
    for (let i = 0; i + 2 < data.length; i += 3) if (near(data, i, colour)) count += 1;
    return count;
  });
}

// How many pixels of a canvas page are near the colour.
function pixelsOf(browser, [r, g, b]) {
  return browser.execute(
    (r, g, b) => {
      const canvas = document.querySelector('.paper-canvas__editor canvas');
      const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      let count = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b) < 30) count += 1;
      }
      return count;
    },
    r,
    g,
    b,
  );
}

test('the 评卷人 box keeps one line and the picture table its pictures, as in the Word export', async () => {
  const { browser } = session;
  await openFromHistory(browser, TITLE);
  await clickWhenFree(browser, '[data-action="open-layout"]');
  await waitForCanvasWithTemplate(browser, '组卷网模板', 30000);
  const warning = await browser.execute(() => document.querySelector('[data-test="layout-undrawn-shapes"]')?.textContent.trim());
  assert.equal(warning, '模板中的 1 个图形或文本框在排版画布上不显示，导出的 Word 文件中保留');
  // The pictures are drawn once they have loaded.
  let colours = [];
  await browser
    .waitUntil(
      async () => {
        colours = [await pixelsOf(browser, RED), await pixelsOf(browser, BLUE)];
        return colours.every((count) => count > 1000);
      },
      { timeout: 10000, interval: 200 },
    )
    .catch(() => {});
  for (let step = 0; step < 4; step += 1) await clickOn(browser, 'button', '＋', { within: '//div[@data-test="canvas-status"]' });
  const shot = await screenshot(browser, 'paper-template-zujuan');
  console.log(`screenshot: ${shot}`);
  assert.ok(colours.every((count) => count > 1000), `the table's pictures are drawn (red, blue pixels: ${colours})`);

  // The layout as the canvas laid it out: the box's first row holds 评卷人 on one line, so it
  // stays at its smallest height, which a second line of text would pass.
  await clickWhenFree(browser, '//div[contains(@class,"builder__preview")]//button[@data-action="save-saved"]');
  await browser.waitUntil(async () => (await invoke(browser, 'get_paper', { id: paperId })).ok?.status === 'saved', {
    timeout: 15000,
    timeoutMsg: 'the paper was not saved',
  });
  const { layout } = (await invoke(browser, 'get_paper', { id: paperId })).ok;
  const heading = layout.data.main.filter((element) => element.type === 'table')[1];
  const box = heading.trList[0].tdList[0].value.find((element) => element.type === 'table');
  const [scorer] = box.trList[0].tdList[0].value.filter((element) => element.value.includes('评'));
  const row = box.trList[0];
  console.log(`评卷人 at ${scorer.size} px; its row ${row.height} px high, at least ${row.minHeight} px`);
  assert.equal(scorer.size, 14, '评卷人 at the document default 五号');
  assert.ok(row.height <= row.minHeight + 0.5, `评卷人 on one line: its row is ${row.height} px high`);

  // The printed sheet is the canvas's page: the pictures are on it too.
  const printed = printedPdf(await printedPages(browser), root);
  const printedSheet = path.join(path.dirname(shot), 'paper-template-zujuan-printed');
  execFileSync('pdftoppm', ['-r', '100', '-f', '1', '-l', '1', '-png', '-singlefile', printed.file, printedSheet]);
  console.log(`screenshot: ${printedSheet}.png`);
  const printedColours = sheetPixels(printed.file, [RED, BLUE]);
  assert.ok(printedColours.every((count) => count > 100), `the printed sheet has the pictures: ${printedColours}`);

  const exported = await exportThroughLibreOffice(browser, { root, paperId, templateId, name: '组卷网试卷' });
  const sheet = path.join(path.dirname(shot), 'paper-template-zujuan-word');
  execFileSync('pdftoppm', ['-r', '100', '-f', '1', '-l', '1', '-png', '-singlefile', exported.pdf, sheet]);
  console.log(`screenshot: ${sheet}.png`);
  const words = execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', exported.pdf, '-'], { encoding: 'utf8' });
  assert.match(words, />评卷人</, 'LibreOffice keeps 评卷人 on one line of the Word export');
  assert.ok(execFileSync('pdfimages', ['-list', exported.pdf], { encoding: 'utf8' }).trim().split('\n').length >= 4, 'the export keeps both pictures');
});
