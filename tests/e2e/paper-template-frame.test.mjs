// A school template whose page is framed by a one-cell table (the 武昌 kind): inside the frame its
// title, the score grid (题号/得分, its 评阅人 cell holding a 得分|评阅人 box), the section heading
// and the questions. The canvas keeps the grid and the box as tables, the box inside its cell, and
// leaves the frame out, for one cell cannot hold the questions over several canvas pages.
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
} from './ui.mjs';
import { wordPackage } from './wordPackage.mjs';

const { root, env } = flowEnvironment();
let session = {};
let paperId = '';
let templateId = '';

const TITLE = '武昌区 2024—2025 学年度期末考试 数学试卷';

function framedTemplate() {
  const paragraph = songParagraph;
  const edge = (name, value = 'single') => `<w:${name} w:val="${value}" w:sz="4" w:space="0" w:color="000000"/>`;
  const lines = ['top', 'left', 'bottom', 'right', 'insideH', 'insideV'].map((name) => edge(name)).join('');
  const table = (widths, rows) =>
    `<w:tbl><w:tblPr><w:jc w:val="center"/><w:tblBorders>${lines}</w:tblBorders></w:tblPr><w:tblGrid>` +
    widths.map((w) => `<w:gridCol w:w="${w}"/>`).join('') +
    '</w:tblGrid>' +
    rows
      .map(
        (cells) =>
          '<w:tr><w:trPr><w:trHeight w:val="454"/></w:trPr>' +
          cells.map((inside, i) => `<w:tc><w:tcPr><w:tcW w:w="${widths[i]}" w:type="dxa"/></w:tcPr>${inside}</w:tc>`).join('') +
          '</w:tr>',
      )
      .join('') +
    '</w:tbl>';
  const box = table(
    [900, 900],
    [
      [paragraph('得分', 18, { centred: true }), paragraph('评阅人', 18, { centred: true })],
      [paragraph(''), paragraph('')],
    ],
  );
  const texts = (row) => row.map((text) => paragraph(text, 21, { centred: true }));
  const grid = table(
    [1100, 1100, 1100, 1100, 2000],
    [
      texts(['题号', '一', '二', '总分', '评阅人']),
      [...texts(['得分', '', '', '']), paragraph('复核', 18, { centred: true }) + box + paragraph('')],
    ],
  );
  const frame =
    '<w:tbl><w:tblPr><w:tblW w:w="8500" w:type="dxa"/><w:tblBorders>' +
    ['top', 'left', 'bottom', 'right'].map((name) => edge(name, 'double')).join('') +
    '</w:tblBorders></w:tblPr><w:tblGrid><w:gridCol w:w="8500"/></w:tblGrid><w:tr><w:tc>' +
    '<w:tcPr><w:tcW w:w="8500" w:type="dxa"/></w:tcPr>' +
    paragraph('武昌区期末考试数学试卷（样卷）', 32, { bold: true, centred: true }) +
    grid +
    paragraph('一、选择题：本题共8个小题，每小题5分。共40分。', 24, { bold: true }) +
    paragraph('1. 已知集合A＝{1，2}，则A的子集有几个？') +
    paragraph('    A. 2') +
    paragraph('命题人：高一数学组') +
    '</w:tc></w:tr></w:tbl>';
  return wordPackage(
    frame + paragraph(''),
    null,
    '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1700" w:bottom="1440" w:left="1700" ' +
      'w:header="851" w:footer="992" w:gutter="0"/><w:cols w:space="425"/><w:docGrid w:type="lines" w:linePitch="312"/></w:sectPr>',
  );
}

before(async () => {
  session = await startSmall(env);
  const { browser } = session;
  const subject = await createFirstSubject(browser);
  const { template, paragraphs } = await configureSchoolTemplate(browser, env.HOME, '武昌期末样卷.docx', framedTemplate(), '武昌区');
  // The frame's own paragraphs share one cell; the grid's and the box's are cells of their own.
  const at = (start) => paragraphs.find((p) => p.text.startsWith(start));
  assert.equal(at('一、选择题').container, at('命题人').container);
  assert.notEqual(at('题号').container, at('一、选择题').container);
  templateId = template.id;
  paperId = (await storeTemplatePaper(browser, subject, templateId, TITLE, 12)).id;
});

after(async () => {
  await finish(session, env, root);
});

const cellText = (cell) =>
  cell.value
    .filter((element) => element.type !== 'table')
    .map((element) => element.value)
    .join('')
    .replace(/[\u200b\n]/g, '');

test('the frame’s score grid is a table and its box a table inside the grid’s cell', async () => {
  const { browser } = session;
  await openFromHistory(browser, TITLE);
  await clickWhenFree(browser, '[data-action="open-layout"]');
  await waitForCanvasWithTemplate(browser, '武昌期末样卷', 30000);
  const shot = await screenshot(browser, 'paper-template-frame');
  console.log(`screenshot: ${shot}`);

  await clickWhenFree(browser, '//div[contains(@class,"builder__preview")]//button[@data-action="save-saved"]');
  await browser.waitUntil(
    async () => {
      const stored = (await invoke(browser, 'get_paper', { id: paperId })).ok;
      return stored?.status === 'saved' && stored.layout?.data?.main?.length > 0;
    },
    { timeout: 15000, timeoutMsg: 'the layout was not saved' },
  );
  const { layout } = (await invoke(browser, 'get_paper', { id: paperId })).ok;
  const tables = layout.data.main.filter((element) => element.type === 'table');
  assert.equal(tables.length, 1, 'the grid is the one top-level table: the frame is left out');
  const [grid] = tables;
  assert.deepEqual(
    grid.trList.map((row) => row.tdList.map(cellText)),
    [
      ['题号', '一', '二', '总分', '评阅人'],
      ['得分', '', '', '', '复核'],
    ],
  );
  const boxes = grid.trList[1].tdList[4].value.filter((element) => element.type === 'table');
  assert.equal(boxes.length, 1, 'the 得分|评阅人 box is a table inside the grid’s cell');
  assert.deepEqual(
    boxes[0].trList.map((row) => row.tdList.map(cellText)),
    [
      ['得分', '评阅人'],
      ['', ''],
    ],
  );
  assert.ok(!layout.data.main.some((element) => /^(题号|得分|评阅人)$/.test(element.value)), 'no cell text outside a table');
  const texts = layout.data.main.map((element) => element.value).join('');
  assert.ok(texts.indexOf(TITLE) < texts.indexOf('一、选择题'), 'the title, the grid, then the questions');

  // The Word export as LibreOffice draws it, beside the canvas's screenshot.
  const { pdf } = await exportThroughLibreOffice(browser, { root, paperId, templateId, name: '武昌试卷' });
  const sheet = path.join(path.dirname(shot), 'paper-template-frame-word');
  execFileSync('pdftoppm', ['-r', '60', '-f', '1', '-l', '1', '-png', '-singlefile', pdf, sheet]);
  console.log(`screenshot: ${sheet}.png`);
});
