// Document entry as a teacher uses it: questions typed on one sheet, saved by hand and restored
// after a reload; an own template with 【题干】 and the markers converted to it; the leave guard;
// recognition handing the questions to the import review; a stored draft that cannot be read is
// kept until the teacher deletes it.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  DOCUMENT_EDITOR,
  DOCUMENT_ENTRY_PAGE,
  MESSAGE_BOX,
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
  typeInto,
  waitForOverlaysGone,
  waitForText,
} from './ui.mjs';
import { invoke } from './session.mjs';

const { root, env } = flowEnvironment();
let session = {};

const PAGE = DOCUMENT_ENTRY_PAGE;
const IN_PAGE = '//section[@data-test="document-entry-page"]';
const EDITOR = DOCUMENT_EDITOR;
const DIALOG = '//div[contains(@class,"entry-template-dialog")]';

// The program's database, changed behind its back the way a damaged file would be.
function sql(statement) {
  const database = path.join(dataRoot(env), 'database', 'kevrano.sqlite3');
  const script =
    'import sqlite3, sys, json\n' +
    'c = sqlite3.connect(sys.argv[1], timeout=10)\n' +
    'rows = c.execute(sys.argv[2]).fetchall()\n' +
    'c.commit()\n' +
    'print(json.dumps(rows))\n';
  const run = spawnSync('python3', ['-c', script, database, statement], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

const editorText = (browser) => browser.execute((selector) => document.querySelector(selector)?.innerText ?? '', EDITOR);

async function waitForEditorText(browser, text) {
  await browser.waitUntil(async () => (await editorText(browser)).includes(text), {
    timeout: 5000,
    interval: 50,
    timeoutMsg: `the sheet did not show "${text}"`,
  });
}

const storedDraft = async (browser) => (await invoke(browser, 'get_document_question_draft', {})).ok;

before(async () => {
  session = await startSmall(env);
  const { browser } = session;
  await createFirstSubject(browser);
  await openDocumentEntry(browser);
});

after(async () => {
  await finish(session, env, root);
});

test('a typed sheet is saved with Ctrl+S and restored after a reload', async () => {
  const { browser } = session;
  await waitForText(browser, '每 60 秒自动保存到 SQLite', { scope: PAGE });
  console.log(`screenshot: ${await screenshot(browser, 'document-entry-empty')}`);
  await typeDocumentLines(browser, ['题目：1+1=?', 'A. 1', 'B. 2', '答案：B']);
  await browser.keys(['Control', 's']);
  await waitForText(browser, '自由录题文档已保存到 SQLite');
  await waitForText(browser, '草稿已于', { scope: PAGE });
  const saved = await storedDraft(browser);
  assert.equal(saved.payload.schemaVersion, 3);
  assert.equal(saved.payload.templateId, 'labeled_fields_v1');
  assert.match(saved.payload.source.plainText, /题目：1\+1=\?/);

  await browser.refresh();
  await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
  assert.match(await messageBoxText(browser), /发现一份尚未识别入库的自由录题文档/);
  await answerMessageBox(browser, '恢复草稿');
  await waitForEditorText(browser, '答案：B');
  assert.match(await editorText(browser), /题目：1\+1=\?\s+A\. 1\s+B\. 2\s+答案：B/);
});

test('an own template with 【题干】 is saved, used, and the stem markers are converted to it', async () => {
  const { browser } = session;
  await clickWhenFree(browser, '[data-test="template-settings"]');
  await press(browser, '新建', { within: DIALOG });
  await typeInto(browser, 'input[data-test="template-name"]', '题干模板');
  await typeInto(browser, 'input[data-test="stem-marker"]', '【题干】');
  await waitForText(browser, '【题干】这里输入题目的题干', { scope: '[data-test="template-preview"]' });
  console.log(`screenshot: ${await screenshot(browser, 'document-entry-template-dialog')}`);
  await press(browser, '保存模板', { within: DIALOG });
  await waitForText(browser, '录题模板已保存到 SQLite。');
  const listed = (await invoke(browser, 'list_document_entry_templates', {})).ok;
  assert.deepEqual(
    listed.map((template) => [template.name, template.config.stemMarker]),
    [
      ['默认字段模板', '题目：'],
      ['题干模板', '【题干】'],
    ],
  );

  await press(browser, '使用这套模板', { within: DIALOG });
  assert.match(await messageBoxText(browser), /检测到 1 处当前模板的行首标记。是否把它们转换成“题干模板”的格式？/);
  await press(browser, '转换标记并切换', { within: MESSAGE_BOX });
  await waitForOverlaysGone(browser);
  await waitForText(browser, '已安全转换 1 处行首标记。');
  await waitForEditorText(browser, '【题干】1+1=?');
  assert.match(await editorText(browser), /【题干】1\+1=\?\s+A\. 1/);
});

test('leaving with unsaved changes asks first and 继续编辑 stays on the sheet', async () => {
  const { browser } = session;
  await press(browser, '表单录入', { within: IN_PAGE });
  assert.match(await messageBoxText(browser), /当前自由录题文档尚未保存，离开前保存到 SQLite 草稿吗？/);
  await answerMessageBox(browser, '继续编辑');
  await (await browser.$(PAGE)).waitForDisplayed({ timeout: 5000 });
  assert.match(await editorText(browser), /【题干】1\+1=\?/);
});

test('开始识别 hands the questions to the review draft and removes the document draft', async () => {
  const { browser } = session;
  await press(browser, '开始识别', { within: IN_PAGE });
  assert.match(await messageBoxText(browser), /本次识别到 1 道题，包含 0 个必须校对的问题和 1 个提示。/);
  await press(browser, '进入识别结果审查', { within: MESSAGE_BOX });
  await browser.waitUntil(async () => new URL(await browser.getUrl()).pathname === '/word-import', {
    timeout: 10000,
    timeoutMsg: 'the review page did not open',
  });
  assert.equal(new URL(await browser.getUrl()).searchParams.get('source'), 'document-entry');
  const review = (await invoke(browser, 'get_word_import_draft', {})).ok;
  assert.equal(review.payload.sourceFileName, '文档式批量录入.docx');
  assert.equal(review.payload.parserVersion, 'w1-ooxml-images-5');
  assert.deepEqual(
    review.payload.items.map((item) => [item.payload.type, item.payload.stem.plainText, item.status]),
    [['single_choice', '1+1=?', 'warning']],
  );
  assert.equal(await storedDraft(browser), null);
});

test('a stored draft that cannot be read is kept until the teacher deletes it', async () => {
  const { browser } = session;
  assert.equal((await invoke(browser, 'delete_document_question_draft', {})).ok, null);
  await openDocumentEntry(browser);
  await typeDocumentLines(browser, ['题目：会被保留吗', '答案：会']);
  await browser.keys(['Control', 's']);
  await waitForText(browser, '自由录题文档已保存到 SQLite');
  const damaged = '{"schemaVersion":9}';
  sql(`UPDATE document_question_drafts SET payload_json = '${damaged}'`);

  await openDocumentEntry(browser);
  await waitForText(browser, '旧草稿暂时无法读取', { scope: PAGE });
  await waitForText(browser, '文档式录入草稿内容无效：文档式录入草稿的数据版本无效。', { scope: PAGE });
  console.log(`screenshot: ${await screenshot(browser, 'document-entry-unreadable')}`);
  await browser.keys(['Control', 's']);
  await press(browser, '重试读取', { within: IN_PAGE });
  await waitForText(browser, '旧草稿暂时无法读取', { scope: PAGE });
  assert.deepEqual(sql('SELECT payload_json FROM document_question_drafts'), [[damaged]]);

  await press(browser, '明确删除旧草稿', { within: IN_PAGE });
  assert.match(await messageBoxText(browser), /删除后无法恢复/);
  await answerMessageBox(browser, '确认永久删除');
  await (await browser.$(EDITOR)).waitForDisplayed({ timeout: 10000 });
  assert.deepEqual(sql('SELECT COUNT(*) FROM document_question_drafts'), [[0]]);
});
