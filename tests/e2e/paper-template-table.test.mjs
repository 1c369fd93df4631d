// A paper laid out through a school template with a score grid (题号/满分/得分/评卷人) under its
// title: the canvas lays the grid out as a table, the paper has the page count of its Word
// export as LibreOffice lays that out, and the status bar's page number follows the scroll.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { invoke } from './session.mjs';
import { configureSchoolTemplate, exportThroughLibreOffice, songParagraph, storeTemplatePaper } from './templatePapers.mjs';
import {
  clickWhenFree,
  createFirstSubject,
  finish,
  flowEnvironment,
  openFromHistory,
  screenshot,
  startSmall,
  waitForCanvasWithTemplate,
  waitForText,
} from './ui.mjs';
import { wordPackage } from './wordPackage.mjs';

const { root, env } = flowEnvironment();
let session = {};
let paperId = '';
let templateId = '';

const TITLE = '2024—2025 学年第一学期期中考试 数学试卷';
const COUNT = 36;

// The template as a school keeps one: its title, a note, the score grid, then the samples of a
// section heading, a question and an option, and a closing line.
function schoolTemplate() {
  const paragraph = songParagraph;
  const cell = (text, width, extra = '') =>
    `<w:tc><w:tcPr><w:tcW w:w="${width}" w:type="dxa"/>${extra}<w:vAlign w:val="center"/></w:tcPr>` +
    paragraph(text, 21, { centred: true }) +
    '</w:tc>';
  const edge = (name) => `<w:${name} w:val="single" w:sz="4" w:space="0" w:color="000000"/>`;
  const widths = [1300, 1300, 1300, 1300, 1300, 1800];
  const row = (texts, extra = []) =>
    `<w:tr><w:trPr><w:trHeight w:val="567"/></w:trPr>${texts.map((t, i) => cell(t, widths[i], extra[i] ?? '')).join('')}</w:tr>`;
  const grid =
    '<w:tbl><w:tblPr><w:tblW w:w="8300" w:type="dxa"/><w:jc w:val="center"/><w:tblBorders>' +
    ['top', 'left', 'bottom', 'right', 'insideH', 'insideV'].map(edge).join('') +
    '</w:tblBorders></w:tblPr><w:tblGrid>' +
    widths.map((w) => `<w:gridCol w:w="${w}"/>`).join('') +
    '</w:tblGrid>' +
    row(['题号', '一', '二', '三', '总分', '评卷人'], { 5: '<w:vMerge w:val="restart"/>' }) +
    row(['满分', '40', '30', '30', '100', ''], { 5: '<w:vMerge/>' }) +
    row(['得分', '', '', '', '', ''], { 5: '<w:vMerge/>' }) +
    '</w:tbl>';
  return wordPackage(
    [
      paragraph('期中考试数学试卷（样卷）', 32, { bold: true, centred: true }),
      paragraph('（满分 100 分，考试时间 90 分钟）', 21, { centred: true }),
      grid,
      paragraph('一、选择题：本题共8个小题，每小题5分。共40分。', 24, { bold: true }),
      paragraph('1. 已知集合A＝{1，2}，则A的子集有几个？', 21),
      paragraph('    A. 2', 21),
      paragraph('命题人：高一数学组', 21),
    ].join(''),
    null,
    // A4 with Word's Chinese defaults: margins of 2.54 and 3.17 cm, a grid of 15.6 pt lines.
    '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" ' +
      'w:header="851" w:footer="992" w:gutter="0"/><w:cols w:space="425"/><w:docGrid w:type="lines" w:linePitch="312"/></w:sectPr>',
  );
}

before(async () => {
  session = await startSmall(env);
  const { browser } = session;
  const subject = await createFirstSubject(browser);
  // Paragraphs are numbered through the grid's cells: the samples follow its 18 cells.
  const { template } = await configureSchoolTemplate(browser, env.HOME, '期中考试样卷.docx', schoolTemplate(), '期中考试');
  templateId = template.id;
  paperId = (await storeTemplatePaper(browser, subject, templateId, TITLE, COUNT)).id;
});

after(async () => {
  await finish(session, env, root);
});

test('the score grid is a table on the canvas, and the paper has its Word export’s page count', async () => {
  const { browser } = session;
  await openFromHistory(browser, TITLE);
  await clickWhenFree(browser, '[data-action="open-layout"]');
  await waitForCanvasWithTemplate(browser, '期中考试样卷', 30000);
  const pagesText = () => browser.execute(() => document.querySelector('[data-test="canvas-pages"]').textContent.trim());
  const [, firstShown, pages] = /页面：(\d+) \/ (\d+)/.exec(await pagesText()).map(Number);
  assert.equal(firstShown, 1);
  const shot = await screenshot(browser, 'paper-template-table');
  console.log(`screenshot: ${shot}`);

  // The layout as the canvas gave it back, saved with the paper: the grid is one table element.
  await clickWhenFree(browser, '//div[contains(@class,"builder__preview")]//button[@data-action="save-saved"]');
  await browser.waitUntil(
    async () => {
      const saved = (await invoke(browser, 'get_paper', { id: paperId })).ok;
      return saved?.status === 'saved' && saved.layout?.data?.main?.length > 0;
    },
    { timeout: 15000, timeoutMsg: 'the layout was not saved' },
  );
  const { layout } = (await invoke(browser, 'get_paper', { id: paperId })).ok;
  const tables = layout.data.main.filter((element) => element.type === 'table');
  assert.equal(tables.length, 1, 'one table element');
  const cellTexts = tables[0].trList.map((row) =>
    row.tdList.map((cell) =>
      cell.value
        .map((element) => element.value)
        .join('')
        .replace(/[\u200b\n]/g, ''),
    ),
  );
  assert.deepEqual(cellTexts, [
    ['题号', '一', '二', '三', '总分', '评卷人'],
    ['满分', '40', '30', '30', '100'],
    ['得分', '', '', '', ''],
  ]);
  assert.equal(tables[0].trList[0].tdList[5].rowspan, 3);
  assert.equal(tables[0].colgroup.length, 6);
  assert.ok(!layout.data.main.some((element) => element.value === '题号'), 'no cell text outside the table');

  const exported = await exportThroughLibreOffice(browser, { root, paperId, templateId, name: '期中试卷' });
  const sheet = path.join(path.dirname(shot), 'paper-template-table-word');
  execFileSync('pdftoppm', ['-r', '60', '-f', '1', '-l', '1', '-png', '-singlefile', exported.pdf, sheet]);
  console.log(`screenshot: ${sheet}.png`);
  assert.equal(pages, exported.pages, 'the canvas and the Word export have as many pages');

  // Scrolled to its end, the status bar names the last page.
  await browser.execute(() => {
    const scroller = document.querySelector('.paper-canvas__scroller');
    scroller.scrollTop = scroller.scrollHeight;
  });
  await waitForText(browser, `页面：${pages} / ${pages}`, { scope: '[data-test="canvas-status"]' });
});
