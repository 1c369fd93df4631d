// Closing the window while the working paper holds unsaved questions: the program asks first and
// stays open when told to, wherever the teacher is at the time, also after the page was reloaded.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { answerMessageBox, clickWhenFree, createFirstSubject, finish, flowEnvironment, messageBoxText, press, screenshot, startSmall, waitForOverlaysGone, waitForText } from './ui.mjs';
import { invoke } from './session.mjs';

const { root, env } = flowEnvironment();
let session = {};

before(async () => {
  session = await startSmall(env);
  const { browser } = session;
  const subject = await createFirstSubject(browser);
  const slot = (text) => ({ schemaVersion: 1, html: `<p>${text}</p>`, plainText: text });
  const draft = {
    type: 'short_answer',
    stem: slot('甲题'),
    options: [],
    answer: slot('答'),
    explanation: slot(''),
    subjectId: subject.id,
    chapterId: subject.chapters[0].id,
    tagIds: [],
  };
  assert.ok((await invoke(browser, 'save_question', { draft })).ok);
});

after(async () => {
  await finish(session, env, root);
});

const openNav = (browser, label) => press(browser, label, { within: '//nav[@aria-label="主导航"]' });

async function addToPaper(browser) {
  await openNav(browser, '选题组卷');
  await waitForText(browser, '甲题', { scope: '.builder__candidate-list' });
  await clickWhenFree(browser, '//div[contains(concat(" ",normalize-space(@class)," ")," candidate ") and contains(.,"甲题")]//button');
  await waitForText(browser, '已加入当前试卷');
}

const pressClose = (browser) => browser.execute(() => document.querySelector('.titlebar button[aria-label="关闭"]').click());

test('closing the window asks before an unsaved paper is lost, and stays open when told to', async () => {
  const { browser } = session;
  await addToPaper(browser);
  // Away from the builder the paper is still in memory, and still unsaved.
  await openNav(browser, '题库管理');
  await waitForOverlaysGone(browser);
  // The title bar's × once, as a press on it (a retried WebDriver click could land on the prompt).
  await pressClose(browser);
  assert.match(await messageBoxText(browser), /当前试卷还有未保存的修改，关闭后将丢失。确定关闭吗？/);
  console.log(`screenshot: ${await screenshot(browser, 'paper-close-guard')}`);
  await answerMessageBox(browser, '取消');
  assert.equal(await browser.execute(() => document.querySelector('.topnav__item.is-active')?.textContent.trim()), '题库管理');
});

// The page before a reload must neither take the shell's events nor keep the new page from them.
test('after each reload of the page the close request reaches the new page and its guard', async () => {
  const { browser } = session;
  for (let round = 1; round <= 4; round += 1) {
    await browser.refresh();
    await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
    await addToPaper(browser);
    await pressClose(browser);
    assert.match(await messageBoxText(browser), /当前试卷还有未保存的修改/, `round ${round}`);
    await answerMessageBox(browser, '取消');
  }
});
