// A restore as a teacher makes it on "/data": a backup picked in the GTK open dialog (answered
// with xdotool: Ctrl+L, the path, Return), the checked comparison, the confirmation and the
// waiting panel; the program restarts itself, is ended by its pid and started again under the
// driver on the same HOME, where the result panel waits until it is acknowledged.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { invoke } from './session.mjs';
import {
  createFirstSubject,
  finish,
  flowEnvironment,
  ownDesktopPids,
  press,
  screenshot,
  startAgainAfterRestart,
  startSmall,
  waitForText,
} from './ui.mjs';

const { root, env } = flowEnvironment();
const chosen = path.join(env.HOME, 'before-math.rmz');
let session = {};

function answerOpenDialog(file) {
  const xdotool = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8', timeout: 15000 });
  const window = xdotool('search', '--sync', '--name', '选择要检查或恢复的题库备份').trim().split('\n')[0];
  xdotool('windowfocus', '--sync', window);
  xdotool('key', '--clearmodifiers', 'ctrl+l');
  xdotool('type', '--delay', '5', file);
  xdotool('key', 'Return');
}

before(async () => {
  session = await startSmall(env);
  await createFirstSubject(session.browser, '语文');
  const made = await invoke(session.browser, 'create_backup', { outputPath: chosen });
  assert.ok(made.ok, JSON.stringify(made.err));
  await invoke(session.browser, 'create_subject', { name: '数学' });
});

after(async () => {
  for (const pid of ownDesktopPids(env)) process.kill(pid, 'SIGTERM');
  await finish(session, env, root);
});

test('a checked backup is compared with the current bank before it is confirmed', async () => {
  const { browser } = session;
  await press(browser, '数据备份与恢复', { within: '//nav[@aria-label="主导航"]' });
  await waitForText(browser, '从备份恢复', { scope: 'main' });
  await press(browser, '选择并检查备份');
  answerOpenDialog(chosen);
  await waitForText(browser, '确认从备份恢复', { timeout: 20000 });
  const text = await browser.execute(() => document.querySelector('[data-test="restore-dialog"]')?.closest('.el-dialog')?.innerText ?? '');
  for (const expected of ['恢复会用备份内容替换当前题库', 'before-math.rmz', '归档、数据库、模板和资源全部通过', '恢复前后数据对比', '当前题库', '备份内容'])
    assert.ok(text.includes(expected), `the dialog shows "${expected}"`);
  const confirm = await browser.$('[data-test="restore-confirm"]');
  assert.equal(await confirm.isEnabled(), false, 'confirming waits for the checkbox');
  console.log(`screenshot: ${await screenshot(browser, 'restore-dialog')}`);
});

test('confirming shows the waiting panel, and the next start shows the result until acknowledged', async () => {
  const { browser } = session;
  await (await browser.$('[data-test="restore-confirmed"]')).click();
  await press(browser, '确认恢复并重启');
  await waitForText(browser, '正在准备重启', { timeout: 30000 });
  // The restart follows 800 ms after the answer and may already have taken the page.
  await browser.saveScreenshot(path.join(root, 'restore-waiting.png')).catch(() => {});

  session = await startAgainAfterRestart(session, env);
  const next = session.browser;
  await press(next, '数据备份与恢复', { within: '//nav[@aria-label="主导航"]' });
  await waitForText(next, '恢复成功', { timeout: 15000, scope: 'main' });
  const text = await next.execute(() => document.querySelector('main')?.innerText ?? '');
  for (const expected of ['数据恢复完成', '恢复耗时', '全部复检通过', '我知道了', '返回题库'])
    assert.ok(text.includes(expected), `the result panel shows "${expected}"`);
  const subjects = (await invoke(next, 'app_initialize', {})).ok?.subjects ?? [];
  assert.deepEqual(subjects.map((s) => s.name), ['语文'], 'the bank is the one of the backup');
  console.log(`screenshot: ${await screenshot(next, 'restore-result')}`);
  await press(next, '我知道了');
  await waitForText(next, '从备份恢复', { scope: 'main' });
  assert.equal((await invoke(next, 'get_last_restore_result', {})).ok, null);
});
