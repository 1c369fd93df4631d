// A move of the data root as a teacher makes it on "/data", section "数据目录": the storage
// card, an empty folder picked in the GTK folder dialog (xdotool: Ctrl+L, the path, Return),
// the confirmation and the waiting panel; the program restarts itself, is ended by its pid and
// started again under the driver on the same HOME, where the result panel and the card show the
// new root until the result is acknowledged.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { invoke } from './session.mjs';
import {
  createFirstSubject,
  dataRoot,
  finish,
  flowEnvironment,
  mainText,
  ownDesktopPids,
  press,
  screenshot,
  startAgainAfterRestart,
  startSmall,
  waitForText,
} from './ui.mjs';

const { root, env } = flowEnvironment();
const target = path.join(env.HOME, 'moved', 'vazo-new');
let session = {};
// The file count the confirmation estimated, for the result to agree with.
let estimatedFiles = null;

// A typed path may open the location field's completion list, which takes the first Return, and
// a Return on a folder's path may enter it before the next one chooses it: Return until the
// window has gone.
function answerFolderDialog(folder) {
  const title = '选择空的数据目标文件夹';
  const xdotool = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8', timeout: 15000 });
  const open = () => spawnSync('xdotool', ['search', '--name', title], { env, encoding: 'utf8' }).stdout.trim() !== '';
  const window = xdotool('search', '--sync', '--name', title).trim().split('\n')[0];
  xdotool('windowfocus', '--sync', window);
  // The chooser opens on its recent files, where a typed folder cannot be chosen: go home first.
  xdotool('key', '--clearmodifiers', 'alt+Home');
  execFileSync('sleep', ['0.3']);
  xdotool('key', '--clearmodifiers', 'ctrl+l');
  xdotool('type', '--delay', '5', folder);
  for (let attempt = 0; attempt < 4 && open(); attempt++) {
    execFileSync('sleep', ['0.5']);
    xdotool('key', 'Return');
  }
}

before(async () => {
  mkdirSync(target, { recursive: true });
  session = await startSmall(env);
  await createFirstSubject(session.browser, '语文');
});

after(async () => {
  for (const pid of ownDesktopPids(env)) process.kill(pid, 'SIGTERM');
  await finish(session, env, root);
});

test('the storage card shows the data root in use and its five folders', async () => {
  const { browser } = session;
  await press(browser, '数据备份与恢复', { within: '//nav[@aria-label="主导航"]' });
  await press(browser, '数据目录', { within: '//aside' });
  await waitForText(browser, '当前数据目录', { scope: 'main' });
  await waitForText(browser, dataRoot(env), { scope: 'main' });
  const text = await mainText(browser);
  for (const expected of ['运行正常', '迁移预检会实时统计需要复制的真实文件数量和总大小。', 'database', 'resources',
    'templates', 'backup', 'export', 'SQLite 数据库', '默认导出', '图片与公式资源', '查看安全说明'])
    assert.ok(text.includes(expected), `the section shows "${expected}"`);
  const folders = await browser.execute(() =>
    [...document.querySelectorAll('[data-folder]')].map((b) => b.getAttribute('aria-label')),
  );
  assert.deepEqual(folders, ['打开SQLite 数据库目录', '打开题目资源目录', '打开Word 模板目录', '打开备份文件目录', '打开默认导出目录']);
  console.log(`screenshot: ${await screenshot(browser, 'data-move-card')}`);
});

test('an empty folder picked in the folder dialog is checked and shown for confirmation', async () => {
  const { browser } = session;
  await press(browser, '迁移数据位置');
  answerFolderDialog(target);
  await waitForText(browser, '确认迁移数据目录', { timeout: 20000 });
  const text = await browser.execute(
    () => document.querySelector('[data-test="move-dialog"]')?.closest('.el-dialog')?.innerText ?? '',
  );
  for (const expected of ['迁移会复制全部持久化数据并自动重启；当前目录不会被移动或删除。', dataRoot(env), target,
    '个文件 · ', '复制并复检成功后，重启切换配置指针', '我确认目标目录为空，并理解迁移成功后旧数据目录仍会保留。'])
    assert.ok(text.includes(expected), `the dialog shows "${expected}"`);
  estimatedFiles = Number(/预计复制\s*(\d+) 个文件 · /.exec(text)?.[1]);
  assert.ok(estimatedFiles > 0, 'the dialog estimates the files');
  const start = await browser.$('[data-test="move-start"]');
  assert.equal(await start.isEnabled(), false, 'starting waits for the checkbox');
  console.log(`screenshot: ${await screenshot(browser, 'data-move-dialog')}`);
});

test('starting copies into the folder, and the next start shows the new root until acknowledged', async () => {
  const { browser } = session;
  await (await browser.$('[data-test="move-confirmed"]')).click();
  await press(browser, '开始复制并校验');
  await waitForText(browser, '正在复制数据库、模板和资源', { timeout: 30000 });
  // The copy may already be done and the restart follow 800 ms later.
  await screenshot(browser, 'data-move-waiting')
    .then((file) => console.log(`screenshot: ${file}`))
    .catch(() => {});

  session = await startAgainAfterRestart(session, env);
  assert.ok(existsSync(path.join(target, 'database', 'kevrano.sqlite3')), 'the copy is in the picked folder');
  const next = session.browser;
  // The page reads the outcome when it opens and turns to its section by itself.
  await press(next, '数据备份与恢复', { within: '//nav[@aria-label="主导航"]' });
  await waitForText(next, '迁移成功', { timeout: 15000, scope: 'main' });
  const text = await mainText(next);
  for (const expected of ['数据目录迁移完成', '新目录已通过启动复检并成为当前数据位置。', '已校验文件', '复制数据量',
    '当前活动目录', '保留的目录', '处理耗时', '原数据目录已完整保留，不会自动删除。', '我知道了'])
    assert.ok(text.includes(expected), `the result panel shows "${expected}"`);
  const verified = await next.execute(() => document.querySelector('.move-result__figure strong')?.textContent ?? '');
  assert.equal(Number(verified), estimatedFiles, 'the move verified as many files as it estimated');
  const shown = await next.execute(() => document.querySelector('[data-test="move-active-root"]')?.textContent ?? '');
  assert.equal(shown.trim(), target);
  const started = (await invoke(next, 'app_initialize', {})).ok;
  assert.equal(started.dataRoot, target, 'the shell uses the new root');
  assert.deepEqual(started.subjects.map((s) => s.name), ['语文'], 'the bank came along');
  console.log(`screenshot: ${await screenshot(next, 'data-move-result')}`);

  await press(next, '我知道了');
  await waitForText(next, '当前数据目录', { scope: 'main' });
  await waitForText(next, target, { scope: 'main' });
  assert.equal((await invoke(next, 'get_last_data_move_result', {})).ok, null);
  console.log(`screenshot: ${await screenshot(next, 'data-move-acknowledged')}`);
});
