// The real kevrano-desktop under Xvfb: window, page, bridge, permissions, single instance.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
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

test('events reach the page listeners until they unlisten', async () => {
  const { browser } = session;
  // Registered from a synchronous script: WebDriver's asynchronous scripts end their realm.
  await browser.execute(() => {
    window.__heard = [];
    window.__KEVRANO__.listen('e2e:ping', (payload) => window.__heard.push(payload)).then((unlisten) => {
      window.__unlisten = unlisten;
      return window.__KEVRANO__.invoke('plugin:event|emit', { event: 'e2e:ping', payload: { n: 1, text: '题库' } });
    });
  });
  await browser.waitUntil(() => browser.execute(() => window.__heard.length > 0), {
    timeout: 5000,
    timeoutMsg: 'the event did not reach the page',
  });
  await browser.execute(() => {
    window.__unlisten();
    return window.__KEVRANO__.invoke('plugin:event|emit', { event: 'e2e:ping', payload: 2 });
  });
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.deepEqual(await browser.execute(() => window.__heard), [{ n: 1, text: '题库' }]);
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

// Native windows are seen from the X server; xwininfo comes with Debian's x11-utils.
const xwininfo = spawnSync('xwininfo', ['-version']).error ? null : 'xwininfo';

function topLevelWindows() {
  const tree = execFileSync(xwininfo, ['-root', '-tree'], { env }).toString();
  return [...tree.matchAll(/^\s+0x[0-9a-f]+ "([^"]*)": \("com\.kevrano\.desktop".*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/gm)].map(
    ([, title, width, height, x, y]) => ({ title, width: +width, height: +height, x: +x, y: +y }),
  );
}

test('the window is centred on the screen', { skip: !xwininfo && 'xwininfo is missing' }, () => {
  const main = topLevelWindows().find((w) => w.title === 'RAdadu' && w.width === 1440);
  assert.deepEqual(main, { title: 'RAdadu', width: 1440, height: 900, x: 240, y: 90 });  // on 1920 x 1080
});

// Last: the dialog stays open until the program ends with the session.
test('a pick command opens its native dialog while the page stays responsive', { skip: !xwininfo && 'xwininfo is missing' }, async () => {
  const { browser } = session;
  await browser.execute(() => {
    window.__pick = 'pending';
    window.__KEVRANO__.invoke('pick_docx_file').then((v) => (window.__pick = v), (e) => (window.__pick = e));
  });
  await browser.waitUntil(async () => topLevelWindows().some((w) => w.title === '选择要导入的 Word 文档'), {
    timeout: 5000,
    timeoutMsg: 'no dialog titled 选择要导入的 Word 文档',
  });
  assert.equal(await browser.execute(() => window.__pick), 'pending');
  assert.deepEqual(await invoke(browser, 'plugin:window|is_maximized', {}), { ok: false });
});
