// A restore as a teacher makes it on "/data": a backup picked in the GTK open dialog (answered
// with xdotool: Ctrl+L, the path, Return), the checked comparison, the confirmation and the
// waiting panel; the program restarts itself, is ended by its pid and started again under the
// driver on the same HOME, where the result panel waits until it is acknowledged.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { invoke, stopDesktop, waitUntilGone } from './session.mjs';
import {
  createFirstSubject,
  dataRoot,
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
const restoreRoot = path.join(dataRoot(env), '.restore');
let session = {};

// The typed path opens the location field's completion list, which can take the first Return
// (it does when the chooser opens on an empty backup folder): Return until the window has gone.
function answerOpenDialog(file) {
  const title = '选择要检查或恢复的题库备份';
  const xdotool = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8', timeout: 15000 });
  const open = () => spawnSync('xdotool', ['search', '--onlyvisible', '--name', title], { env, encoding: 'utf8' }).stdout.trim() !== '';
  const window = xdotool('search', '--sync', '--onlyvisible', '--name', title).trim().split('\n')[0];
  xdotool('windowfocus', '--sync', window);
  xdotool('key', '--clearmodifiers', 'ctrl+l');
  xdotool('type', '--delay', '5', file);
  for (let attempt = 0; attempt < 5 && open(); attempt++) {
    xdotool('key', 'Return');
    execFileSync('sleep', ['1']);
  }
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

// Operation folders of prepared or applied restores.
function operations() {
  return existsSync(restoreRoot) ? readdirSync(restoreRoot).filter((name) => /^[0-9a-f-]{36}$/.test(name)) : [];
}

async function openDataPage(browser, shown = '从备份恢复') {
  await press(browser, '数据备份与恢复', { within: '//nav[@aria-label="主导航"]' });
  await waitForText(browser, shown, { timeout: 15000, scope: 'main' });
}

async function chooseAndCheck(browser) {
  await press(browser, '选择并检查备份');
  answerOpenDialog(chosen);
  await waitForText(browser, '确认从备份恢复', { timeout: 20000 });
}

function dialogText(browser) {
  return browser.execute(() => document.querySelector('[data-test="restore-dialog"]')?.closest('.el-dialog')?.innerText ?? '');
}

// Leaves through the router, as a navigation that the open dialog's overlay does not block.
function leaveTo(browser, where) {
  return browser.execute((to) => document.querySelector('#app').__vue_app__.config.globalProperties.$router.push(to), where);
}

// A program stopped by its pid, `change` made to the stopped data root, the program started again.
async function restartWith(change) {
  await stopDesktop(session).catch(() => {});
  for (const pid of ownDesktopPids(env)) process.kill(pid, 'SIGTERM');
  await waitUntilGone(env);
  change();
  session = await startSmall(env);
}

test('leaving the page with a checked, unscheduled backup drops its plan', async () => {
  const { browser } = session;
  const before = operations();
  await openDataPage(browser);
  await chooseAndCheck(browser);
  const planned = operations().filter((name) => !before.includes(name));
  assert.equal(planned.length, 1, 'the check left one plan');
  await leaveTo(browser, '/questions');
  await browser.waitUntil(() => browser.execute(() => location.pathname === '/questions'), {
    timeout: 10000,
    timeoutMsg: 'the page was not left',
  });
  assert.deepEqual(operations(), before, 'the plan is gone');
  assert.equal(await dialogText(browser), '', 'the dialog closed with the page');
});

test('a switch interrupted at a kill is rolled back at the next start and shown as rolled back', async () => {
  // A kill after the first component moved: the journal, and the live database in "old".
  const id = '0190a5b6-0000-7000-8000-000000000001';
  await restartWith(() => {
    mkdirSync(path.join(restoreRoot, id, 'old'), { recursive: true });
    renameSync(path.join(dataRoot(env), 'database'), path.join(restoreRoot, id, 'old', 'database'));
    writeFileSync(
      path.join(restoreRoot, 'active.json'),
      JSON.stringify({
        version: 1, operationId: id, restoreToken: id, scheduledAt: 1, sourceDatabaseUuid: 'u', archiveSha256Hex: 'h',
        incomingSummary: { databaseUuid: 'u', databaseSchemaVersion: 21, questionCount: 0, paperCount: 0, templateCount: 0, resourceCount: 0 },
        incomingTreeSha256Hex: 't', preRestoreBackup: null, rescueMode: true,
      }),
    );
  });
  const { browser } = session;
  await openDataPage(browser, '恢复失败，原数据已自动找回');
  const text = await browser.execute(() => document.querySelector('main')?.innerText ?? '');
  for (const expected of ['恢复过程被异常关机或进程中断，未启用备份中的数据。', '已回滚到原数据', '上次恢复在完成切换前被中断'])
    assert.ok(text.includes(expected), `the result panel shows "${expected}"`);
  const mark = await browser.execute(() => {
    const element = document.querySelector('.restore-result__mark');
    return { text: element?.textContent.trim(), background: element ? getComputedStyle(element).backgroundColor : '' };
  });
  assert.equal(mark.text, '!');
  assert.equal(mark.background, 'rgb(230, 162, 60)', 'the mark is orange');
  const subjects = (await invoke(browser, 'app_initialize', {})).ok?.subjects ?? [];
  assert.deepEqual(subjects.map((s) => s.name), ['语文'], 'the bank in use is the one from before the switch');
  console.log(`screenshot: ${await screenshot(browser, 'restore-rolled-back')}`);
  await press(browser, '我知道了');
  await waitForText(browser, '从备份恢复', { scope: 'main' });
});

test('with an unreadable database the check offers the rescue restore', async () => {
  await restartWith(() => {
    const database = path.join(dataRoot(env), 'database', 'kevrano.sqlite3');
    for (const suffix of ['-wal', '-shm']) if (existsSync(database + suffix)) renameSync(database + suffix, `${database}${suffix}.kept`);
    writeFileSync(database, 'not a database');
    // The backup kept elsewhere is all there is: the chooser opens on an empty backup folder.
    const backups = path.join(dataRoot(env), 'backup');
    const kept = path.join(env.HOME, 'kept-backups');
    mkdirSync(kept, { recursive: true });
    for (const name of readdirSync(backups)) renameSync(path.join(backups, name), path.join(kept, name));
  });
  const { browser } = session;
  await waitForText(browser, '本地数据库加载失败', { scope: 'main' });
  // The navigation stays usable on the error screen, and the data page shows through it.
  await openDataPage(browser);
  await chooseAndCheck(browser);
  const text = await dialogText(browser);
  for (const expected of ['这是救援恢复：当前数据库无法读取', '当前数据库无法读取，因此不能生成标准 .rmz 恢复前备份'])
    assert.ok(text.includes(expected), `the dialog shows "${expected}"`);
  const current = await browser.execute(() =>
    [...document.querySelectorAll('[data-test="restore-comparison"] tbody tr')].map((row) => row.cells[1]?.innerText.trim()),
  );
  assert.deepEqual(current, ['无法读取', '无法读取', '无法读取', '无法读取']);
  const notice = await browser.$('[data-test="rescue-notice"]');
  await notice.scrollIntoView({ block: 'center' });
  assert.ok(await notice.isDisplayed());
  const checkbox = await browser.execute(() => document.querySelector('[data-test="restore-confirmed"]')?.innerText.trim());
  assert.equal(checkbox, '我已理解：当前损坏数据会原样隔离保留，然后由所选备份内容替换。');
  console.log(`screenshot: ${await screenshot(browser, 'restore-rescue-dialog')}`);
  await press(browser, '取消');
  await waitUntilDialogGone(browser);
});

function waitUntilDialogGone(browser) {
  return browser.waitUntil(async () => (await dialogText(browser)) === '' || !(await browser.$('[data-test="restore-dialog"]').isDisplayed()), {
    timeout: 10000,
    timeoutMsg: 'the dialog stayed open',
  });
}
