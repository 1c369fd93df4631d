// The backup section of "/data" as a new user meets it: the automatic backup of the first start,
// a backup made through the native save dialog (answered with xdotool), and no second automatic
// backup on the next start.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { invoke, stopDesktop, waitUntilGone } from './session.mjs';
import { createFirstSubject, dataRoot, finish, flowEnvironment, press, screenshot, startSmall, waitForText } from './ui.mjs';

const { root, env } = flowEnvironment();
const backupFolder = path.join(dataRoot(env), 'backup');
const chosen = path.join(env.HOME, 'teacher-backup.rmz');
let session = {};

const automaticArchives = () => readdirSync(backupFolder).filter((n) => n.startsWith('RAdadu_自动备份_') && n.endsWith('.rmz'));
const leftovers = () => readdirSync(backupFolder).filter((n) => n.startsWith('.'));

async function waitForAutomaticBackup(browser) {
  await browser.waitUntil(() => existsSync(backupFolder) && automaticArchives().length > 0, {
    timeout: 15000,
    interval: 100,
    timeoutMsg: 'no automatic backup appeared',
  });
}

// Types the path into the GTK save dialog and confirms it, as a user at the keyboard does.
function answerSaveDialog(file) {
  const xdotool = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8', timeout: 15000 });
  const window = xdotool('search', '--sync', '--name', '选择完整备份保存位置').trim().split('\n')[0];
  xdotool('windowfocus', '--sync', window);
  xdotool('key', '--clearmodifiers', 'ctrl+a');
  xdotool('type', '--delay', '5', file);
  xdotool('key', 'Return');
}

before(async () => {
  session = await startSmall(env);
});

after(async () => {
  await finish(session, env, root);
});

test('a fresh start makes exactly one automatic backup', async () => {
  const { browser } = session;
  await waitForAutomaticBackup(browser);
  await createFirstSubject(browser);
  assert.equal(automaticArchives().length, 1);
  assert.deepEqual(leftovers(), [], 'no snapshot or temporary file is left');
});

test('"/data" shows the sidebar, the backup card and the automatic backup', async () => {
  const { browser } = session;
  await press(browser, '数据备份与恢复', { within: '//nav[@aria-label="主导航"]' });
  await waitForText(browser, '创建完整备份', { scope: 'main' });
  const text = await browser.execute(() => document.body.innerText);
  for (const expected of ['数据管理', '题库导出', '资源清理', '数据目录', '所有备份、恢复和资源检查均在本地完成，不需要网络。',
    '备份题库数据库、受管图片和 Word 模板，写入后逐文件校验，不会覆盖已有文件。', '最近备份', '自动备份', '可用'])
    assert.ok(text.includes(expected), `the page shows "${expected}"`);
  console.log(`screenshot: ${await screenshot(browser, 'data-backup')}`);
  // At the smallest window every row's restore button is whole and inside the table.
  const buttons = await browser.execute(() => {
    const table = document.querySelector('[data-test="backup-list"]').getBoundingClientRect();
    return [...document.querySelectorAll('[data-test="row-restore"]')].map((button) => {
      const rect = button.getBoundingClientRect();
      const cell = button.closest('.cell');
      return { right: Math.round(rect.right), tableRight: Math.round(table.right), clipped: cell.scrollWidth > cell.clientWidth + 1 };
    });
  });
  assert.ok(buttons.length > 0, 'the automatic backup has its restore button');
  for (const button of buttons) assert.ok(button.right <= button.tableRight + 1 && !button.clipped, JSON.stringify(button));
});

test('a backup made through the save dialog appears in the list', async () => {
  const { browser } = session;
  await press(browser, '选择位置并备份');
  answerSaveDialog(chosen);
  await waitForText(browser, '备份已创建：teacher-backup.rmz', { timeout: 15000 });
  await waitForText(browser, 'teacher-backup.rmz', { scope: 'main' });
  await waitForText(browser, '备份目录之外', { scope: 'main' });
  assert.ok(existsSync(chosen));
  execFileSync('unzip', ['-tq', chosen]);
  console.log(`screenshot: ${await screenshot(browser, 'data-backup-created')}`);
});

test('a second start makes no automatic backup', async () => {
  await stopDesktop(session);
  await waitUntilGone(env);
  session = await startSmall(env);
  const { browser } = session;
  await waitForText(browser, '数学', { timeout: 10000 });
  // The page asks for the automatic backup right after its first snapshot; give it time to answer.
  await new Promise((r) => setTimeout(r, 3000));
  const list = (await invoke(browser, 'list_backups', {})).ok;
  assert.equal(list.filter((r) => r.backupKind === 'automatic').length, 1);
  assert.equal(automaticArchives().length, 1);
  assert.deepEqual(leftovers(), []);
});
