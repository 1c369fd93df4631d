// The batch-import review as a teacher reaches it from document entry: the typed questions are
// recognised, handed over, restored on the review page without a question, and written into the
// bank from there.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  MESSAGE_BOX,
  clickWhenFree,
  createFirstSubject,
  finish,
  flowEnvironment,
  messageBoxText,
  press,
  screenshot,
  startSmall,
  waitForText,
} from './ui.mjs';
import { invoke } from './session.mjs';

const { root, env } = flowEnvironment();
let session = {};

const ENTRY_PAGE = '[data-test="document-entry-page"]';
const IN_ENTRY_PAGE = '//section[@data-test="document-entry-page"]';
const ENTRY_EDITOR = '[data-test="document-editor"] .tiptap';
const REVIEW_PAGE = '[data-test="word-import-page"]';

async function openDocumentEntry(browser) {
  const url = new URL(await browser.getUrl());
  url.pathname = '/questions/document';
  url.search = '';
  await browser.url(url.toString());
  await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
  await (await browser.$(ENTRY_PAGE)).waitForDisplayed({ timeout: 10000 });
}

async function typeLines(browser, lines) {
  await clickWhenFree(browser, ENTRY_EDITOR);
  for (const [index, line] of lines.entries()) {
    if (index > 0) await browser.keys('Enter');
    await browser.keys(line);
  }
}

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
  await typeLines(browser, ['题目：1+1=?', 'A. 1', 'B. 2', '答案：B', '', '题目：地球是圆的。', '答案：正确']);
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
