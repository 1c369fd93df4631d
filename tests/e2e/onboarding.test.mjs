// A fresh data root: the onboarding screen, the first subject typed and created, the question
// bank workspace with that subject in its tree.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { stopDesktop, waitUntilGone } from './session.mjs';
import { assertNothingOverflows, finish, flowEnvironment, mainText, press, screenshot, startSmall, typeInto, waitForText } from './ui.mjs';

const { root, env } = flowEnvironment();
let session = {};

before(async () => {
  session = await startSmall(env);
});

after(async () => {
  await finish(session, env, root);
});

test('a fresh data root shows the onboarding screen', async () => {
  const { browser } = session;
  await waitForText(browser, '欢迎使用RAdadu', { scope: 'main' });
  const text = await mainText(browser);
  assert.match(text, /创建第一个学科后，就可以开始录题、导入 Word 和组卷。/);
  assert.match(text, /暂时跳过，先看看空题库/);
  // The start page's only address is the question bank's, under onboarding too.
  assert.equal(await browser.execute(() => location.pathname), '/questions');
  await assertNothingOverflows(browser);
  console.log(`screenshot: ${await screenshot(browser, 'onboarding')}`);
});

test('skipping onboarding shows the workspace at its address with its navigation item marked', async () => {
  const { browser } = session;
  await press(browser, '暂时跳过，先看看空题库');
  // Read in the same frame the onboarding screen is gone: the workspace never shows unmarked.
  const seen = await browser.waitUntil(
    () =>
      browser.execute(() => {
        if (document.querySelector('main')?.innerText.includes('欢迎使用RAdadu')) return false;
        return { path: location.pathname, active: document.querySelector('.topnav__item.is-active')?.textContent.trim() ?? null };
      }),
    { timeout: 5000, interval: 10, timeoutMsg: 'the onboarding screen stayed' },
  );
  assert.deepEqual(seen, { path: '/questions', active: '题库管理' });
  console.log(`screenshot: ${await screenshot(browser, 'onboarding-skipped')}`);
  // Onboarding comes back on the next start while no subject exists.
  await stopDesktop(session);
  await waitUntilGone(env);
  session = await startSmall(env);
  await waitForText(session.browser, '欢迎使用RAdadu', { scope: 'main' });
});

test('creating the first subject opens the question bank workspace', async () => {
  const { browser } = session;
  await typeInto(browser, 'input[placeholder="请输入第一个学科名称"]', '  教育学 ');
  await press(browser, '创建并进入题库');
  await waitForText(browser, '首个学科已创建，现在可以录入或导入题目');
  await waitForText(browser, '全部题目', { scope: 'main' });
  const tree = await browser.execute(() =>
    [...document.querySelectorAll('.subject-tree .tree-row--subject .tree-row__select')].map((row) => row.textContent.trim()),
  );
  assert.deepEqual(tree, ['教育学']);
  assert.doesNotMatch(await mainText(browser), /欢迎使用RAdadu/);
  assert.equal(await browser.execute(() => document.querySelector('.topnav__item.is-active')?.textContent.trim()), '题库管理');
  await assertNothingOverflows(browser);
  console.log(`screenshot: ${await screenshot(browser, 'workspace')}`);
});

test('after a restart the workspace opens without the onboarding screen', async () => {
  await stopDesktop(session);
  await waitUntilGone(env);
  session = await startSmall(env);
  const { browser } = session;
  await waitForText(browser, '全部题目', { scope: 'main' });
  assert.doesNotMatch(await mainText(browser), /欢迎使用RAdadu/);
  assert.match(await mainText(browser), /教育学/);
});
