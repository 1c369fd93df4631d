// The batch-import review as a teacher reaches it: from document entry, whose typed questions are
// recognised, handed over, restored without a question and written into the bank; from a Word
// file chosen in the GTK file chooser, with a type the bank lacks and a duplicate; and from an
// Excel sheet with a tag the bank lacks, whose review survives a restart.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  MESSAGE_BOX,
  answerGtkDialog,
  answerMessageBox,
  clickWhenFree,
  createFirstSubject,
  dataRoot,
  finish,
  flowEnvironment,
  messageBoxText,
  openDocumentEntry,
  press,
  screenshot,
  startSmall,
  typeDocumentLines,
  waitForText,
} from './ui.mjs';
import { invoke, stopDesktop, waitUntilGone } from './session.mjs';

const { root, env } = flowEnvironment();
let session = {};

const IN_ENTRY_PAGE = '//section[@data-test="document-entry-page"]';
const REVIEW_PAGE = '[data-test="word-import-page"]';

before(async () => {
  session = await startSmall(env);
  await createFirstSubject(session.browser);
});

after(async () => {
  await finish(session, env, root);
});

test('document entry hands its questions to the review page, which writes them into the bank', async () => {
  const { browser } = session;
  await openDocumentEntry(browser);
  await typeDocumentLines(browser, ['题目：1+1=?', 'A. 1', 'B. 2', '答案：B', '', '题目：地球是圆的。', '答案：正确']);
  await press(browser, '开始识别', { within: IN_ENTRY_PAGE });
  assert.match(await messageBoxText(browser), /本次识别到 2 道题/);
  await press(browser, '进入识别结果审查', { within: MESSAGE_BOX });
  await (await browser.$(REVIEW_PAGE)).waitForDisplayed({ timeout: 10000 });
  assert.equal(new URL(await browser.getUrl()).pathname, '/word-import');

  await browser.waitUntil(async () => (await browser.$$('[data-test="review-item"]')).length === 2, {
    timeout: 10000,
    timeoutMsg: 'the recognised questions were not listed',
  });
  await waitForText(browser, '1+1=?', { scope: '[data-test="review-list"]' });
  await waitForText(browser, '待处理 2 道题', { scope: REVIEW_PAGE });
  await waitForText(browser, '0 项需要处理', { scope: REVIEW_PAGE, timeout: 10000 });
  console.log(`screenshot: ${await screenshot(browser, 'word-import-review')}`);

  // The title bar's × over a review not saved yet asks with the close texts and stays when told to.
  await browser.execute(() => document.querySelector('.titlebar button[aria-label="关闭"]').click());
  const asked = await messageBoxText(browser);
  assert.match(asked, /关闭软件/);
  assert.match(asked, /当前批量导入审查还有未保存的修改。关闭软件前先保存本地草稿吗？/);
  assert.match(asked, /保存草稿并关闭/);
  console.log(`screenshot: ${await screenshot(browser, 'word-import-close-guard')}`);
  await answerMessageBox(browser, '继续审查');
  await (await browser.$(REVIEW_PAGE)).waitForDisplayed({ timeout: 5000 });

  await press(browser, '导入本批 2 题', { within: `//section[@data-test="word-import-page"]` });
  await waitForText(browser, '导入任务已完成', { scope: REVIEW_PAGE, timeout: 15000 });
  await waitForText(browser, '成功 2', { scope: REVIEW_PAGE });
  console.log(`screenshot: ${await screenshot(browser, 'word-import-finished')}`);

  const bank = (await invoke(browser, 'list_questions', { filters: {} })).ok.items;
  assert.deepEqual(
    bank.map((question) => [question.type, question.stem.plainText]).sort(),
    [
      ['single_choice', '1+1=?'],
      ['true_false', '地球是圆的。'],
    ].sort(),
  );
  assert.equal((await invoke(browser, 'get_word_import_draft', {})).ok, null);
});

// A small Word package: content types, the relationships and the document.
const DOCX_SCRIPT = `
import json, sys, zipfile
from xml.sax.saxutils import escape
W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
body = ''.join('<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % escape(p) for p in json.loads(sys.argv[2]))
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr('_rels/.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    z.writestr('word/_rels/document.xml.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>')
    z.writestr('word/document.xml', '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="%s"><w:body>%s</w:body></w:document>' % (W, body))
`;

function writeDocx(file, paragraphs) {
  const run = spawnSync('python3', ['-c', DOCX_SCRIPT, file, JSON.stringify(paragraphs)], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
}


test('a Word file chosen in the chooser is recognised, reviewed and written into the bank', async () => {
  const { browser } = session;
  const file = path.join(root, 'midterm.docx');
  writeDocx(file, ['一、选择题（共1题）', '1. 下列哪个是偶数', 'A. 3 B. 4', '答案：B', '二、填空题', '1. 2+3=____', '答案：5']);
  await press(browser, '继续导入', { within: `//section[@data-test="word-import-page"]` });
  await press(browser, '选择 Word 文件', { within: `//section[@data-test="word-import-page"]` });
  answerGtkDialog('选择要导入的 Word 文档', file);
  await waitForText(browser, 'midterm.docx', { scope: REVIEW_PAGE, timeout: 10000 });
  await press(browser, '开始离线识别', { within: `//section[@data-test="word-import-page"]` });
  await waitForText(browser, '待处理 2 道题', { scope: REVIEW_PAGE, timeout: 15000 });
  await waitForText(browser, '下列哪个是偶数', { scope: '[data-test="review-list"]' });
  await waitForText(browser, '0 项需要处理', { scope: REVIEW_PAGE, timeout: 10000 });
  const draft = (await invoke(browser, 'get_word_import_draft', {})).ok;
  assert.equal(draft.payload.sourceFileName, 'midterm.docx');
  assert.deepEqual(
    draft.payload.items.map((item) => [item.payload.type, item.payload.answer.plainText]),
    [
      ['single_choice', 'B'],
      ['fill_blank', '5'],
    ],
  );
  await press(browser, '应用到已选 2 题', { within: `//section[@data-test="word-import-page"]` });
  await waitForText(browser, '已将 2 道题设置为“数学 / 未分类”，可直接导入本批。');
  console.log(`screenshot: ${await screenshot(browser, 'word-import-word-file')}`);

  await press(browser, '导入本批 2 题', { within: `//section[@data-test="word-import-page"]` });
  await waitForText(browser, '导入任务已完成', { scope: REVIEW_PAGE, timeout: 15000 });
  const bank = (await invoke(browser, 'list_questions', { filters: {} })).ok.items;
  assert.ok(bank.some((question) => question.stem.plainText === '下列哪个是偶数' && question.options.length === 2));
});

test('the Excel fill-in template is saved where the teacher chooses', async () => {
  const { browser } = session;
  const file = path.join(root, 'template.xlsx');
  await press(browser, '继续导入', { within: `//section[@data-test="word-import-page"]` });
  await press(browser, '下载 Excel 导入模板', { within: `//section[@data-test="word-import-page"]` });
  answerGtkDialog('选择 Excel 导出位置', file, { save: true });
  assert.match(await messageBoxText(browser), /模板“template\.xlsx”已保存。是否打开所在文件夹？/);
  console.log(`screenshot: ${await screenshot(browser, 'word-import-template-saved')}`);
  await answerMessageBox(browser, '关闭');
  assert.ok(existsSync(file));
  assert.equal(readFileSync(file).subarray(0, 2).toString(), 'PK');
});

const PAGE = `//section[@data-test="word-import-page"]`;

// Ends the program and starts it again on the review page; `between` runs while it is stopped.
async function restartOnReviewPage(between = () => {}) {
  await stopDesktop(session);
  await waitUntilGone(env);
  between();
  session = await startSmall(env);
  const next = session.browser;
  const url = new URL(await next.getUrl());
  url.pathname = '/word-import';
  await next.url(url.toString());
  return next;
}

async function dialogShown(browser, test) {
  const dialog = await browser.$(`[data-test="${test}"]`);
  await dialog.waitForDisplayed({ timeout: 10000 });
  return dialog;
}

test('a type the bank lacks becomes a new type, and a duplicate of the bank is skipped', async () => {
  const { browser } = session;
  const file = path.join(root, 'drawing.docx');
  writeDocx(file, ['一、作图题', '1. 画出三角形的高', '答案：略', '二、填空题', '1. 2+3=____', '答案：5']);
  await press(browser, '选择 Word 文件', { within: PAGE });
  answerGtkDialog('选择要导入的 Word 文档', file);
  await waitForText(browser, 'drawing.docx', { scope: REVIEW_PAGE, timeout: 10000 });
  await press(browser, '开始离线识别', { within: PAGE });

  const types = await dialogShown(browser, 'unknown-types-dialog');
  await waitForText(browser, '识别到 1 道题', { scope: '[data-test="unknown-types-dialog"]' });
  console.log(`screenshot: ${await screenshot(browser, 'word-import-unknown-types')}`);
  await (await types.$('[data-test="unknown-types-confirm"]')).click();
  await waitForText(browser, '来源文件中的新题型已经确认');
  await press(browser, '应用到已选 2 题', { within: PAGE });
  await clickWhenFree(browser, '(//div[@data-test="review-item"])[2]', 'the second item');
  await waitForText(browser, '检测到完全重复题目 · 100%', { scope: REVIEW_PAGE, timeout: 10000 });
  await press(browser, '选择处理方式', { within: PAGE });
  const duplicate = await dialogShown(browser, 'import-duplicate-dialog');
  await waitForText(browser, '系统根据题干、选项和答案判断为 完全重复', { scope: '[data-test="import-duplicate-dialog"]' });
  await waitForText(browser, '题库中的相似题', { scope: '[data-test="import-duplicate-dialog"]' });
  console.log(`screenshot: ${await screenshot(browser, 'word-import-duplicate-dialog')}`);
  await (await duplicate.$('[data-test="duplicate-skip"]')).click();
  await waitForText(browser, '已选择：跳过此题', { scope: REVIEW_PAGE });

  await press(browser, '导入本批 2 题', { within: PAGE });
  await waitForText(browser, '导入任务已完成', { scope: REVIEW_PAGE, timeout: 15000 });
  await waitForText(browser, '成功 1 · 主动跳过 1 · 失败 0', { scope: REVIEW_PAGE });
  const created = (await invoke(browser, 'app_initialize', {})).ok.questionTypes.find((type) => type.name === '作图题');
  assert.ok(created, 'the new type was created');
  const bank = (await invoke(browser, 'list_questions', { filters: {} })).ok.items;
  assert.deepEqual(
    bank.filter((question) => ['画出三角形的高', '2+3=____'].includes(question.stem.plainText)).map((q) => q.type).sort(),
    [created.code, 'fill_blank'].sort(),
  );
});

// A workbook of two sheets with inline strings: a note, then the questions.
const XLSX_SCRIPT = `
import json, sys, zipfile
from xml.sax.saxutils import escape
NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
def sheet(rows):
    cells = lambda row, r: ''.join('<c r="%s%d" t="inlineStr"><is><t>%s</t></is></c>' % (chr(65 + i), r, escape(v)) for i, v in enumerate(row) if v)
    return '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (NS, ''.join('<row r="%d">%s</row>' % (r + 1, cells(row, r + 1)) for r, row in enumerate(rows)))
sheets = json.loads(sys.argv[2])
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>%s</Types>' % ''.join('<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' % (i + 1) for i in range(len(sheets))))
    z.writestr('_rels/.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % R)
    z.writestr('xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets>%s</sheets></workbook>' % (NS, R, ''.join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (escape(name), i + 1, i + 1) for i, (name, _) in enumerate(sheets))))
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>' % ''.join('<Relationship Id="rId%d" Type="%s/worksheet" Target="worksheets/sheet%d.xml"/>' % (i + 1, R, i + 1) for i in range(len(sheets))))
    for i, (_, rows) in enumerate(sheets):
        z.writestr('xl/worksheets/sheet%d.xml' % (i + 1), sheet(rows))
`;

test('an Excel sheet is chosen, its new tag confirmed, and its review restored after a restart', async () => {
  const { browser } = session;
  const file = path.join(root, 'unit-one.xlsx');
  const header = ['题型', '学科', '章节', '题干', '选项A', '选项B', '答案', '解析', '标签'];
  const run = spawnSync(
    'python3',
    [
      '-c',
      XLSX_SCRIPT,
      file,
      JSON.stringify([
        ['说明', [['请在第二张表填写题目']]],
        [
          '第一单元',
          [header, ['单选题', '数学', '未分类', '3 的倍数是', '6', '7', 'A', '', '倍数'], ['判断题', '数学', '未分类', '\\(x^{2}\\) 不小于 0', '', '', '对', '', '']],
        ],
      ]),
    ],
    { encoding: 'utf8' },
  );
  assert.equal(run.status, 0, run.stderr);
  await press(browser, '继续导入', { within: PAGE });
  await press(browser, '选择 Excel 文件', { within: PAGE });
  answerGtkDialog('选择要导入的 Excel 题库', file);
  await waitForText(browser, 'unit-one.xlsx', { scope: REVIEW_PAGE, timeout: 10000 });
  await clickWhenFree(browser, '[data-test="sheet-select"]', 'the sheet selector');
  await clickWhenFree(browser, '//li[contains(@class,"el-select-dropdown__item")][normalize-space()="第一单元"]', 'the sheet');
  console.log(`screenshot: ${await screenshot(browser, 'word-import-sheet-selector')}`);
  await press(browser, '开始离线识别', { within: PAGE });

  const tags = await dialogShown(browser, 'unknown-tags-dialog');
  await waitForText(browser, '倍数（1 道题）', { scope: '[data-test="unknown-tags-dialog"]' });
  console.log(`screenshot: ${await screenshot(browser, 'word-import-unknown-tags')}`);
  await (await tags.$('[data-test="unknown-tags-confirm"]')).click();
  await waitForText(browser, '已确认并匹配 1 个新标签');
  await waitForText(browser, '0 项需要处理', { scope: REVIEW_PAGE, timeout: 10000 });
  // The list draws a stem's formula, as the bank's summaries do, instead of its LaTeX.
  const drawn = await browser.execute(() =>
    [...document.querySelectorAll('[data-test="review-item-stem"]')].map((stem) => [!!stem.querySelector('.katex'), stem.innerText.includes('\\(')]),
  );
  assert.deepEqual(drawn, [
    [false, false],
    [true, false],
  ]);

  const next = await restartOnReviewPage();
  assert.match(await messageBoxText(next), /发现“unit-one\.xlsx”的未完成导入草稿，共 2 道待审查题目。是否恢复？/);
  await answerMessageBox(next, '恢复草稿');
  await waitForText(next, '3 的倍数是', { scope: '[data-test="review-list"]', timeout: 10000 });
  await waitForText(next, '0 项需要处理', { scope: REVIEW_PAGE, timeout: 10000 });
  console.log(`screenshot: ${await screenshot(next, 'word-import-restored')}`);

  await press(next, '导入本批 2 题', { within: PAGE });
  await waitForText(next, '导入任务已完成', { scope: REVIEW_PAGE, timeout: 15000 });
  // The sheet's "对" is stored as the editor writes a true/false answer: its option's letter.
  const judged = (await invoke(next, 'list_questions', { filters: {} })).ok.items.find((candidate) => candidate.type === 'true_false' && candidate.stem.plainText.includes('不小于 0'));
  assert.deepEqual([judged?.options.map((o) => o.content.plainText), judged?.answer.plainText], [['正确', '错误'], 'A']);
  const { tags: bankTags } = (await invoke(next, 'app_initialize', {})).ok;
  const tag = bankTags.find((candidate) => candidate.name === '倍数');
  const question = (await invoke(next, 'list_questions', { filters: {} })).ok.items.find(
    (candidate) => candidate.stem.plainText === '3 的倍数是',
  );
  assert.deepEqual(
    question?.tags.map((candidate) => candidate.id),
    [tag?.id],
  );
});

test('an unreadable review draft blocks new files until the teacher deletes it', async () => {
  const { browser } = session;
  const file = path.join(root, 'short.docx');
  writeDocx(file, ['1. 1+2=?', '答案：3']);
  await press(browser, '继续导入', { within: PAGE });
  await press(browser, '选择 Word 文件', { within: PAGE });
  answerGtkDialog('选择要导入的 Word 文档', file);
  await press(browser, '开始离线识别', { within: PAGE });
  await waitForText(browser, '待处理 1 道题', { scope: REVIEW_PAGE, timeout: 15000 });
  assert.ok((await invoke(browser, 'get_word_import_draft', {})).ok);

  const database = path.join(dataRoot(env), 'database', 'kevrano.sqlite3');
  const next = await restartOnReviewPage(() => {
    const spoil = spawnSync(
      'python3',
      ['-c', `import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.execute("UPDATE drafts SET payload_json = '{}' WHERE draft_kind = 'word_import_preview'"); c.commit()`, database],
      { encoding: 'utf8' },
    );
    assert.equal(spoil.status, 0, spoil.stderr);
  });
  await waitForText(next, '旧草稿暂时无法读取', { scope: REVIEW_PAGE, timeout: 10000 });
  assert.equal((await next.$$('[data-test="choose-word"]')).length, 0, 'no file can be chosen');
  console.log(`screenshot: ${await screenshot(next, 'word-import-draft-unreadable')}`);
  await press(next, '明确删除旧草稿', { within: PAGE });
  await answerMessageBox(next, '确认永久删除');
  await (await next.$('[data-test="choose-word"]')).waitForDisplayed({ timeout: 10000 });
  assert.equal((await invoke(next, 'get_word_import_draft', {})).ok, null);
});
