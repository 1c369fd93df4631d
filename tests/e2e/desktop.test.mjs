// The real kevrano-desktop under Xvfb: window, page, bridge, permissions, single instance.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { desktop, invoke, privateEnvironment, startDesktop, stopDesktop } from './session.mjs';

let root;
let env;
let session = {};

before(async () => {
  ({ root, env } = privateEnvironment());
  session = await startDesktop(env);
});

after(async () => {
  await stopDesktop(session, root);
});

test('the window opens at 1440 x 900', async () => {
  const rect = await session.browser.getWindowRect();
  assert.equal(rect.width, 1440);
  assert.equal(rect.height, 900);
});

test('the page renders with its Chinese text', async () => {
  const { browser } = session;
  assert.equal(await browser.getTitle(), 'RAdadu');
  const text = await browser.execute(() => document.body.innerText);
  assert.match(text, /[\u4e00-\u9fff]/, 'the page shows Chinese text');
  const shot = process.env.KEVRANO_E2E_SCREENSHOT || path.join(root, 'window.png');
  writeFileSync(shot, Buffer.from(await browser.takeScreenshot(), 'base64'));
  console.log(`screenshot: ${shot}`);
});

test('a command failure arrives as an ApiError object', async () => {
  const answer = await invoke(session.browser, 'cancel_question_duplicate_scan', { scanId: 'x' });
  assert.deepEqual(answer, {
    err: { code: 'VALIDATION_ERROR', message: '重复检查任务标识无效，请刷新后重试。' },
  });
});

test('a command succeeds through the bridge', async () => {
  const answer = await invoke(session.browser, 'cancel_question_duplicate_scan', {
    scanId: '0190a0b0-0000-7000-8000-00000000000f',
  });
  assert.deepEqual(answer, { ok: null });
});

test('bridge rejections are texts', async () => {
  const cases = [
    ['no_such_command', {}, 'Command no_such_command not found'],
    ['Cancel_question_duplicate_scan', {}, 'Command Cancel_question_duplicate_scan not found'],
    ['plugin:window|set_size', {}, 'Command plugin:window|set_size not allowed by ACL'],
    ['plugin:dialog|message', {}, 'Command plugin:dialog|message not allowed by ACL'],
    [
      'cancel_question_duplicate_scan',
      {},
      'invalid args `scanId` for command `cancel_question_duplicate_scan`: command cancel_question_duplicate_scan missing required key scanId',
    ],
  ];
  for (const [cmd, args, text] of cases) {
    assert.deepEqual(await invoke(session.browser, cmd, args), { err: text }, cmd);
  }
});

test('the shell reports its version and window state', async () => {
  const version = await invoke(session.browser, 'plugin:app|version', {});
  assert.match(version.ok, /^\d+\.\d+\.\d+/);
  assert.deepEqual(await invoke(session.browser, 'plugin:window|is_maximized', {}), { ok: false });
});

test('a close request goes to the page, which may keep the window open', async () => {
  const { browser } = session;
  const heard = await browser.executeAsync((done) => {
    window.__KEVRANO__.listen('kevrano://close-requested', (payload) => done({ payload })).then(() =>
      window.__KEVRANO__.invoke('plugin:window|close'),
    );
  });
  assert.deepEqual(heard, { payload: null });
  assert.equal(await browser.getTitle(), 'RAdadu', 'the window is still open');
});

test('a second launch exits 0 and leaves one window', async () => {
  const second = spawn(desktop, [], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  const code = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      second.kill('SIGKILL');
      reject(new Error('the second launch did not exit'));
    }, 15000);
    second.once('exit', (status) => {
      clearTimeout(timer);
      resolve(status);
    });
  });
  assert.equal(code, 0);
  assert.equal((await session.browser.getWindowHandles()).length, 1);
  assert.deepEqual(await invoke(session.browser, 'plugin:window|is_maximized', {}), { ok: false });
});
