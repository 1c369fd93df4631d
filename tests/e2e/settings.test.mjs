// The settings page: changes saved through the page are what the page shows after a reload and
// after a restart; the data tab shows the data root in use.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { stopDesktop, waitUntilGone } from './session.mjs';
import {
  assertNothingOverflows,
  clickOn,
  createFirstSubject,
  dataRoot,
  finish,
  flowEnvironment,
  press,
  screenshot,
  startSmall,
  typeInto,
  waitForText,
} from './ui.mjs';

const { root, env } = flowEnvironment();
const exportFolder = path.join(env.HOME, '试卷导出');
let session = {};

// The control of the settings row labelled `label`, as an XPath.
const control = (label, element) => `//div[@class="setting-row"][.//div[@class="setting-row__label" and text()="${label}"]]//${element}`;

// What a user reads in the fields this test changes.
function shownSettings(browser) {
  return browser.execute(() => {
    const row = (label) =>
      [...document.querySelectorAll('.setting-row')].find((r) => r.querySelector('.setting-row__label')?.textContent === label);
    return {
      folder: row('默认保存路径').querySelector('input').value,
      pattern: row('文件命名规则').querySelector('input').value,
      example: row('文件命名规则').querySelector('.settings-example').textContent.trim(),
      backup: row('启动时检查自动备份').querySelector('.el-switch').classList.contains('is-checked'),
      policy: row('达到保留期限后').querySelector('.el-select__selected-item:not(.is-hidden)')?.textContent.trim(),
      saveEnabled: ![...document.querySelectorAll('.settings-card__header button')].find((b) => b.textContent.trim() === '保存设置').disabled,
    };
  });
}

async function openSettings(browser) {
  await press(browser, '系统设置', { within: '//nav[@aria-label="主导航"]' });
  await waitForText(browser, '文件命名规则', { scope: 'main' });
  await browser.waitUntil(() => browser.execute(() => !document.querySelector('.settings-general .el-loading-mask')), {
    timeout: 5000,
    timeoutMsg: 'the settings did not load',
  });
}

before(async () => {
  mkdirSync(exportFolder);
  session = await startSmall(env);
  const { browser } = session;
  await createFirstSubject(browser);
});

after(async () => {
  await finish(session, env, root);
});

test('the settings page opens with the stored values', async () => {
  const { browser } = session;
  await openSettings(browser);
  const shown = await shownSettings(browser);
  assert.equal(shown.pattern, '{title}_{date}');
  assert.match(shown.example, /^示例：教育学期末试卷_\d{4}-\d{2}-\d{2}\.docx$/);
  assert.equal(shown.backup, true);
  assert.equal(shown.policy, '提醒后由我决定');
  assert.equal(shown.saveEnabled, false, 'nothing to save yet');
  await assertNothingOverflows(browser);
  console.log(`screenshot: ${await screenshot(browser, 'settings')}`);
});

test('changed settings are saved and kept after a reload', async () => {
  const { browser } = session;
  await typeInto(browser, control('默认保存路径', 'input'), exportFolder);
  await typeInto(browser, control('文件命名规则', 'input'), '{date} 期末 {title}');
  await (await browser.$(control('启动时检查自动备份', 'div[contains(@class,"el-switch")]'))).click();
  await (await browser.$(control('达到保留期限后', 'div[contains(@class,"el-select__wrapper")]'))).click();
  await clickOn(browser, 'li', '只允许手动清理');

  const edited = await shownSettings(browser);
  assert.match(edited.example, /^示例：\d{4}-\d{2}-\d{2} 期末 教育学期末试卷\.docx$/);
  assert.deepEqual([edited.backup, edited.policy, edited.saveEnabled], [false, '只允许手动清理', true]);
  console.log(`screenshot: ${await screenshot(browser, 'settings-edited')}`);

  await press(browser, '保存设置');
  await waitForText(browser, '设置已保存');
  assert.equal((await shownSettings(browser)).saveEnabled, false, 'saved: nothing left to save');

  await browser.refresh();
  await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
  await openSettings(browser);
  const reloaded = await shownSettings(browser);
  assert.deepEqual(
    [reloaded.folder, reloaded.pattern, reloaded.backup, reloaded.policy, reloaded.saveEnabled],
    [exportFolder, '{date} 期末 {title}', false, '只允许手动清理', false],
  );
});

test('the saved settings are kept after a restart', async () => {
  await stopDesktop(session);
  await waitUntilGone(env);
  session = await startSmall(env);
  const { browser } = session;
  await openSettings(browser);
  const restarted = await shownSettings(browser);
  assert.deepEqual(
    [restarted.folder, restarted.pattern, restarted.backup, restarted.policy],
    [exportFolder, '{date} 期末 {title}', false, '只允许手动清理'],
  );
});

test('the data tab shows the data root in use', async () => {
  const { browser } = session;
  await press(browser, '数据位置');
  await waitForText(browser, '当前数据位置', { scope: 'main' });
  const shownRoot = await browser.execute(() => document.querySelector('.data-root__path')?.textContent.trim());
  assert.equal(path.resolve(shownRoot), dataRoot(env));
  await assertNothingOverflows(browser);
  console.log(`screenshot: ${await screenshot(browser, 'settings-data')}`);

  await press(browser, '关于软件');
  await waitForText(browser, '本地数据库', { scope: 'main' });
  assert.match(await browser.execute(() => document.querySelector('.about-list')?.innerText), /本地数据库\s+正常/);
  await assertNothingOverflows(browser);
  console.log(`screenshot: ${await screenshot(browser, 'settings-about')}`);
});
