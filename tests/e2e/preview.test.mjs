// The web UI in a plain browser: MiniBrowser (the desktop window's engine without its bridge) on
// the built page served by vite's preview server, with the sample bank kept in local storage.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { remote } from 'webdriverio';

import {
  DOCUMENT_ENTRY_PAGE,
  MESSAGE_BOX,
  answerMessageBox,
  clickWhenFree,
  flowEnvironment,
  press,
  typeDocumentLines,
  waitForStillness,
  waitForText,
} from './ui.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiFolder = path.resolve(here, '../../ui');
// MiniBrowser ships with libwebkit2gtk-4.1-0 under the library folder that pkg-config names.
const miniBrowser = (() => {
  try {
    const libdir = execFileSync('pkg-config', ['--variable=libdir', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim();
    return path.join(libdir, 'webkit2gtk-4.1', 'MiniBrowser');
  } catch {
    return '';
  }
})();

const skip = !miniBrowser || !existsSync(miniBrowser)
  ? `MiniBrowser is missing (${miniBrowser}, Debian package libwebkit2gtk-4.1-0)`
  : !existsSync(path.join(uiFolder, 'dist', 'index.html'))
    ? 'ui/dist is missing (run make build)'
    : false;
if (skip) console.log(`preview tests skipped: ${skip}`);

const screenshotFolder =
  process.env.KEVRANO_E2E_SCREENSHOTS ||
  (process.env.KEVRANO_DESKTOP ? path.join(path.dirname(process.env.KEVRANO_DESKTOP), 'e2e-screenshots') : tmpdir());

const { root, env } = flowEnvironment();
let server = null;
let driver = null;
let browser = null;
let base = '';

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, child, name) {
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`${name} exited with ${child.exitCode}`);
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => {
        socket.end();
        resolve(true);
      });
      socket.once('error', () => resolve(false));
    });
    if (open) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${name} did not start listening`);
}

// Started straight from node, not through npx, so the pid stopped later is the server's own.
async function startServer() {
  const port = await freePort();
  const child = spawn(
    process.execPath,
    ['node_modules/vite/bin/vite.js', 'preview', '--host', '127.0.0.1', '--port', String(port), '--strictPort', '--bypass-lock'],
    { cwd: uiFolder, env, stdio: 'ignore' },
  );
  await waitForPort(port, child, 'vite preview');
  return { child, base: `http://127.0.0.1:${port}` };
}

async function stop(child) {
  if (!child || child.exitCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await exited;
}

async function shot(name) {
  await waitForStillness(browser);
  await browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  mkdirSync(screenshotFolder, { recursive: true });
  const file = path.join(screenshotFolder, `${name}.png`);
  writeFileSync(file, Buffer.from(await browser.takeScreenshot(), 'base64'));
  console.log(`screenshot: ${file}`);
}

const stored = (key) => browser.execute((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), key);
const stems = () =>
  browser.execute(() => [...document.querySelectorAll('.question-bank__table .stem-summary')].map((e) => e.textContent.trim()));

async function openPage(route = '/') {
  await browser.url(base + route);
  await browser.waitUntil(() => browser.execute(() => document.readyState === 'complete'), { timeout: 15000 });
}

before(async () => {
  if (skip) return;
  ({ child: server, base } = await startServer());
  const port = await freePort();
  driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  await waitForPort(port, driver, 'WebKitWebDriver');
  browser = await remote({
    hostname: '127.0.0.1',
    port,
    path: '/',
    logLevel: 'error',
    connectionRetryCount: 0,
    capabilities: {
      'wdio:enforceWebDriverClassic': true,
      'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] },
    },
  });
  await browser.setWindowRect(null, null, 1280, 860);
  await openPage();
});

after(async () => {
  if (browser) await browser.deleteSession().catch(() => {});
  await stop(driver);
  await stop(server);
  rmSync(root, { recursive: true, force: true });
});

test('a first visit shows the banner and the seeded bank, newest first', { skip }, async () => {
  await waitForText(browser, '浏览器界面演示', { timeout: 15000 });
  await waitForText(browser, '共 4 道题', { scope: 'main' });
  const tree = await browser.execute(() =>
    [...document.querySelectorAll('.subject-tree .tree-row--subject')].map((row) => row.textContent.replace(/\s+/g, ' ').trim()),
  );
  assert.deepEqual(tree, ['教育学3', '教育心理学1']);
  assert.deepEqual(await stems(), [
    '心理现象包括心理过程和____。',
    '简述我国现阶段教育目的的基本精神。',
    '下列属于学校教育基本要素的有（ ）。',
    '教育的本质属性是什么？',
  ]);
  await shot('preview-workspace');
});

test('a subject added in the taxonomy page is kept in the browser', { skip }, async () => {
  await clickWhenFree(browser, 'a[aria-label="管理学科与章节"]');
  await waitForText(browser, '学科与章节', { scope: 'main .page-header' });
  await clickWhenFree(browser, 'button[aria-label="新增学科"]');
  await answerMessageBox(browser, '保存', '物理');
  await waitForText(browser, '已新增学科“物理”');
  assert.deepEqual(
    (await stored('kevrano-preview-subjects')).map((s) => s.name),
    ['教育学', '教育心理学', '物理'],
  );
});

async function typeInEditor(selector, text) {
  const editor = await browser.$(`${selector} .tiptap`);
  await editor.waitForDisplayed({ timeout: 10000 });
  await clickWhenFree(browser, editor);
  await browser.keys(['Control', 'a']);
  await browser.keys(text);
}

test('question 1 typed again is an exact duplicate, and skipping it saves nothing', { skip }, async () => {
  await openPage('/questions/new');
  await waitForText(browser, '新建题目', { scope: 'main .page-header', timeout: 15000 });
  await typeInEditor('[data-test="stem"]', '教育的本质属性是什么？');
  const options = ['有目的地培养人的社会活动', '传递知识的单向活动', '促进经济发展的活动', '个体自发成长的过程'];
  for (const [index, text] of options.entries()) await typeInEditor(`[data-test="option-${index}"]`, text);
  await clickWhenFree(browser, '[data-test="correct-0"]');
  await clickWhenFree(browser, '[data-test="save"]');
  await waitForText(browser, '发现完全重复题目');
  await shot('preview-duplicate');
  await press(browser, '跳过此题');
  await browser.pause(500);
  assert.equal((await stored('kevrano-preview-questions')).length, 4);
});

test('a paper draft is found in 历史试卷 after a reload', { skip }, async () => {
  await openPage('/papers');
  await waitForText(browser, '教育的本质属性是什么？', { scope: '.builder__candidate-list', timeout: 15000 });
  await clickWhenFree(
    browser,
    '//div[contains(concat(" ",normalize-space(@class)," ")," candidate ") and contains(.,"教育的本质属性")]//button',
  );
  await waitForText(browser, '已加入当前试卷');
  await clickWhenFree(browser, '[data-action="enter-edit"]');
  await clickWhenFree(browser, '.builder__title input');
  await browser.keys(['Control', 'a']);
  await browser.keys('浏览器演示测验');
  await clickWhenFree(browser, '[data-action="save-draft"]');
  await waitForText(browser, '试卷草稿已保存');
  await shot('preview-paper-builder');
  await openPage('/history');
  await waitForText(browser, '浏览器演示测验', { scope: 'main', timeout: 15000 });
});

test('saved settings stay in the browser and say so', { skip }, async () => {
  await openPage('/settings');
  await waitForText(browser, '文件命名规则', { scope: 'main', timeout: 15000 });
  await browser.waitUntil(() => browser.execute(() => !document.querySelector('.settings-general .el-loading-mask')), {
    timeout: 5000,
    timeoutMsg: 'the settings did not load',
  });
  await clickWhenFree(
    browser,
    '//div[@class="setting-row"][.//div[@class="setting-row__label" and text()="文件命名规则"]]//input',
  );
  await browser.keys(['Control', 'a']);
  await browser.keys('{date}_{title}');
  await press(browser, '保存设置');
  await waitForText(browser, '演示设置已保存到浏览器缓存，不会修改电脑中的桌面版设置');
  assert.equal((await stored('kevrano-preview-settings')).exportFilenamePattern, '{date}_{title}');
});

test('the data directory section in a browser reads nothing and moves nothing', { skip }, async () => {
  await openPage('/data?section=directory');
  await waitForText(browser, '浏览器演示无法读取电脑中的真实数据目录', { scope: 'main', timeout: 15000 });
  const text = await browser.execute(() => document.querySelector('main')?.innerText ?? '');
  for (const expected of ['浏览器演示', '桌面版才能迁移', '浏览器不会执行迁移预检，也不会读取电脑中的文件数量和大小。', '不可读取'])
    assert.ok(text.includes(expected), `the section shows "${expected}"`);
  const buttons = await browser.execute(() =>
    [...document.querySelectorAll('[data-folder], [data-test="choose-move-target"]')].map((b) => b.disabled),
  );
  assert.deepEqual(buttons, [true, true, true, true, true, true], 'the move and the five folders are disabled');
  await shot('preview-data-directory');
});

// The browser gives no close request to watch: its own leave prompt stands in for the window's.
test('closing the tab over an unsaved import review makes the browser ask', { skip }, async () => {
  await openPage('/questions/document');
  await (await browser.$(DOCUMENT_ENTRY_PAGE)).waitForDisplayed({ timeout: 15000 });
  await typeDocumentLines(browser, ['题目：1+1=?', 'A. 1', 'B. 2', '答案：B']);
  await press(browser, '开始识别', { within: '//section[@data-test="document-entry-page"]' });
  await press(browser, '进入识别结果审查', { within: MESSAGE_BOX, timeout: 10000 });
  await browser.waitUntil(async () => (await browser.$$('[data-test="review-item"]')).length === 1, {
    timeout: 10000,
    timeoutMsg: 'the handed-over question was not listed',
  });
  const tabCloseHeld = () =>
    browser.execute(() => {
      const event = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
  assert.equal(await tabCloseHeld(), true);
  await press(browser, '保存草稿', { within: '//section[@data-test="word-import-page"]' });
  await waitForText(browser, '批量导入审查草稿已保存到本地数据库。');
  assert.equal(await tabCloseHeld(), false);
});
