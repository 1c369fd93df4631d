// The question editor's autosaved draft: Ctrl+S keeps it, the reloaded editor offers it back,
// saving the question drops it, and a draft made before its question changed says it is stale.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { MESSAGE_BOX, clickWhenFree, createFirstSubject, finish, flowEnvironment, messageBoxText, press, screenshot, startSmall, waitForOverlaysGone, waitForText } from './ui.mjs';
import { invoke } from './session.mjs';

const { root, env } = flowEnvironment();
let session = {};

// A full page load, as after a restart of the window.
async function openPage(browser, pathname) {
  const url = new URL(await browser.getUrl());
  url.pathname = pathname;
  url.search = '';
  await browser.url(url.toString());
  await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
}

async function typeInEditor(browser, selector, text) {
  await clickWhenFree(browser, `${selector} .tiptap`);
  await browser.keys(['Control', 'a']);
  await browser.keys(text);
}

const stemText = (browser) => browser.execute(() => document.querySelector('[data-test="stem"] .tiptap')?.innerText.trim());
const draftOf = async (browser, questionId) => {
  const answer = await invoke(browser, 'get_question_draft', { questionId });
  assert.ok(!answer.err, JSON.stringify(answer.err));
  return answer.ok;
};

async function saveDraftWithKeys(browser) {
  await browser.keys(['Control', 's']);
  await waitForText(browser, '草稿已保存');
}

async function restoreOffered(browser, expected) {
  const text = await messageBoxText(browser);
  for (const part of expected) assert.ok(text.includes(part), `${part} in ${text}`);
}

before(async () => {
  session = await startSmall(env);
  const { browser } = session;
  await createFirstSubject(browser);
});

after(async () => {
  await finish(session, env, root);
});

test('Ctrl+S keeps a new question as a draft, the reloaded editor restores it, and saving drops it', async () => {
  const { browser } = session;
  await openPage(browser, '/questions/new');
  await waitForText(browser, '新建题目', { scope: 'main .page-header' });
  await typeInEditor(browser, '[data-test="stem"]', '草稿里的题干');
  await saveDraftWithKeys(browser);
  assert.equal((await draftOf(browser, null)).payload.stem.plainText, '草稿里的题干');
  assert.equal((await invoke(browser, 'app_initialize', {})).ok.pendingDraftCount, 1);

  await openPage(browser, '/questions/new');
  await restoreOffered(browser, ['恢复未保存的草稿', '自动保存的未保存草稿，是否恢复？']);
  console.log(`screenshot: ${await screenshot(browser, 'question-draft-offer')}`);
  await press(browser, '恢复草稿', { within: MESSAGE_BOX });
  await waitForOverlaysGone(browser);
  assert.equal(await stemText(browser), '草稿里的题干');

  for (const [index, text] of ['90', '180', '270', '360'].entries()) await typeInEditor(browser, `[data-test="option-${index}"]`, text);
  await (await browser.$('[data-test="correct-1"]')).click();
  await (await browser.$('[data-test="save"]')).click();
  await waitForText(browser, '题目已保存');
  await waitForText(browser, '草稿里的题干', { scope: 'main' });
  assert.equal(await draftOf(browser, null), null);
});

test('a draft made before its question changed elsewhere says it is stale, and restoring it saves over the change', async () => {
  const { browser } = session;
  const question = (await invoke(browser, 'list_questions', { filters: {} })).ok.items[0];
  await openPage(browser, `/questions/${question.id}/edit`);
  await waitForText(browser, '编辑题目', { scope: 'main .page-header' });
  await typeInEditor(browser, '[data-test="stem"]', '编辑中的题干');
  await saveDraftWithKeys(browser);
  assert.equal((await draftOf(browser, question.id)).stale, false);

  const stored = (await invoke(browser, 'get_question', { id: question.id })).ok;
  const elsewhere = await invoke(browser, 'save_question', {
    draft: {
      questionId: stored.id,
      type: stored.type,
      stem: { schemaVersion: 1, html: '<p>别处改过的题干</p>', plainText: '别处改过的题干' },
      options: stored.options,
      answer: stored.answer,
      explanation: stored.explanation,
      subjectId: stored.subjectId,
      chapterId: stored.chapterId,
      tagIds: [],
      baseContentVersion: stored.contentVersion,
    },
  });
  assert.ok(elsewhere.ok, JSON.stringify(elsewhere.err));
  assert.equal((await draftOf(browser, question.id)).stale, true);

  await openPage(browser, `/questions/${question.id}/edit`);
  await restoreOffered(browser, ['草稿已过期', '已被修改']);
  await press(browser, '恢复草稿', { within: MESSAGE_BOX });
  await waitForOverlaysGone(browser);
  assert.equal(await stemText(browser), '编辑中的题干');
  await (await browser.$('[data-test="stale-draft"]')).waitForDisplayed({ timeout: 5000 });
  console.log(`screenshot: ${await screenshot(browser, 'question-draft-stale')}`);

  await (await browser.$('[data-test="save"]')).click();
  await waitForText(browser, '题目已保存');
  assert.equal((await invoke(browser, 'get_question', { id: question.id })).ok.stem.plainText, '编辑中的题干');
  assert.equal(await draftOf(browser, question.id), null);
});
