// What the flow tests share: the window at the smallest size the program allows, finding and
// pressing what a user sees, and pictures of each screen for a person to look at.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { desktop, invoke, LOCALE, privateEnvironment, startDesktop, stopDesktop, waitUntilGone } from './session.mjs';

export const SMALLEST = { width: 1180, height: 720 };

// WebKit's automation screenshot needs compositing, so flow sessions keep it on. The documents
// folder must come from the private HOME, not from the caller's environment.
export function flowEnvironment() {
  const { root, env } = privateEnvironment();
  delete env.WEBKIT_DISABLE_COMPOSITING_MODE;
  delete env.XDG_DOCUMENTS_DIR;
  return { root, env };
}

// Ends the session and removes the private folders once the program has exited, so that it
// does not write into them while they are being removed.
export async function finish(session, env, root) {
  await stopDesktop(session);
  // A session that timed out can leave its program running; it is ours by the private HOME.
  await waitUntilGone(env).catch(async () => {
    for (const pid of ownDesktopPids(env)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // It ended meanwhile.
      }
    }
    await waitUntilGone(env).catch(() => {});
  });
  rmSync(root, { recursive: true, force: true });
}

// The program's default data root in a private environment.
export function dataRoot(env) {
  return path.join(env.HOME, 'Documents', 'vazo');
}

// The window has no frame, so the page gets all of it once the resize has arrived.
export async function startSmall(env) {
  const session = await startDesktop(env);
  const { browser } = session;
  try {
    await browser.setWindowRect(null, null, SMALLEST.width, SMALLEST.height);
    await browser.waitUntil(
      () => browser.execute((w, h) => innerWidth === w && innerHeight === h, SMALLEST.width, SMALLEST.height),
      { timeout: 5000, interval: 50, timeoutMsg: `the page did not become ${SMALLEST.width} x ${SMALLEST.height}` },
    );
  } catch (error) {
    await stopDesktop(session);
    throw error;
  }
  return session;
}

// The program re-executes itself in place after a scheduled restore or move; its pid stays, and
// it is ours by the private HOME in its environment.
export function ownDesktopPids(env) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const exe = path.basename(readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0')[0]);
      if (exe !== path.basename(process.env.KEVRANO_DESKTOP ?? 'kevrano-desktop')) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (environ.includes(`HOME=${env.HOME}`)) pids.push(Number(entry));
    } catch {
      // A process that ended meanwhile.
    }
  }
  return pids;
}

// After scheduling, the program restarts itself outside the driver: that instance is ended by
// its pid and the window started again under the driver on the same HOME.
export async function startAgainAfterRestart(session, env) {
  await new Promise((r) => setTimeout(r, 3000));
  await stopDesktop(session).catch(() => {});
  for (const pid of ownDesktopPids(env)) process.kill(pid, 'SIGTERM');
  await waitUntilGone(env);
  return startSmall(env);
}

// Pictures go to the build folder (next to the program), never into the source tree.
const screenshotFolder =
  process.env.KEVRANO_E2E_SCREENSHOTS || path.join(path.dirname(desktop ?? '.'), 'e2e-screenshots');

// Until the finite transitions (boxes and menus fading and zooming in) have ended, what is
// pressed may still move away from the point the click goes to.
export async function waitForStillness(browser) {
  await browser
    .waitUntil(
      () =>
        browser.execute(() =>
          document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
        ),
      { timeout: 2000, interval: 50 },
    )
    .catch(() => {});  // a page that keeps moving is still used as it is
}

// Once the page is still and two animation frames have passed, the window shows the current
// page, not an older paint or a half-faded box.
export async function screenshot(browser, name) {
  await waitForStillness(browser);
  await browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  const png = Buffer.from(await browser.takeScreenshot(), 'base64');
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.deepEqual({ width: png.readUInt32BE(16), height: png.readUInt32BE(20) }, SMALLEST, 'the picture is of the whole window');
  mkdirSync(screenshotFolder, { recursive: true });
  const file = path.join(screenshotFolder, `${name}.png`);
  writeFileSync(file, png);
  return file;
}

export function mainText(browser) {
  return browser.execute(() => document.querySelector('main')?.innerText ?? '');
}

export async function waitForText(browser, text, { scope = 'body', timeout = 5000 } = {}) {
  await browser.waitUntil(
    () => browser.execute((scope, text) => document.querySelector(scope)?.innerText.includes(text) ?? false, scope, text),
    { timeout, interval: 50, timeoutMsg: `"${text}" did not appear in ${scope}` },
  );
}

function xpathText(text) {
  return text.includes('"') ? `'${text}'` : `"${text}"`;
}

// The one displayed element of `tag` whose whole text is `text`, below `within` (an XPath).
export async function visible(browser, tag, text, { within = '', timeout = 5000 } = {}) {
  const selector = `${within}//${tag}[normalize-space()=${xpathText(text)}]`;
  let found;
  await browser.waitUntil(
    async () => {
      const shown = [];
      for (const element of await browser.$$(selector)) if (await element.isDisplayed()) shown.push(element);
      found = shown.length === 1 ? shown[0] : undefined;
      return found !== undefined;
    },
    { timeout, interval: 50, timeoutMsg: `no single displayed <${tag}> "${text}"` },
  );
  return found;
}

// Clicks the one displayed `tag` whose text is `text` once it has stopped moving and nothing lies
// over it.
export async function clickOn(browser, tag, text, options = {}) {
  const element = await visible(browser, tag, text, options);
  await waitForStillness(browser);
  await clickWhenFree(browser, element, `<${tag}> "${text}"`);
}

export function press(browser, text, options = {}) {
  return clickOn(browser, 'button', text, options);
}

// The open message box (prompt or confirmation) as an XPath, to press its buttons.
export const MESSAGE_BOX = '//div[contains(@class,"el-message-box") and not(contains(@class,"el-message-box__"))]';

// Until the fading overlay of a closed message box or dialog is gone it takes the clicks.
export async function waitForOverlaysGone(browser) {
  await browser.waitUntil(
    () => browser.execute(() => [...document.querySelectorAll('.el-overlay')].every((o) => getComputedStyle(o).display === 'none')),
    { timeout: 5000, interval: 50, timeoutMsg: 'an overlay stayed open' },
  );
}

// The text of the open message box once it is shown.
export async function messageBoxText(browser) {
  const box = await browser.$(MESSAGE_BOX);
  await box.waitForDisplayed({ timeout: 5000 });
  return box.getText();
}

// Answers the open message box: types `typed` into its field, if given, and presses `button`.
export async function answerMessageBox(browser, button, typed) {
  await messageBoxText(browser);
  if (typed !== undefined) await typeInto(browser, `${MESSAGE_BOX}//input`, typed);
  await press(browser, button, { within: MESSAGE_BOX });
  await waitForOverlaysGone(browser);
}

// Replaces the field's text as a user does: select all, then type. (WebDriver's clear does not
// send the input event the page's fields listen for.)
export async function typeInto(browser, selector, text) {
  const input = await browser.$(selector);
  await input.waitForDisplayed({ timeout: 5000 });
  await waitForStillness(browser);
  await clickWhenFree(browser, input, selector);
  await browser.keys(['Control', 'a']);
  await input.addValue(text);
}

// Onboarding's first subject, created as a user does; answers the subject the bank then holds.
export async function createFirstSubject(browser, name = '数学') {
  await typeInto(browser, 'input[placeholder="请输入第一个学科名称"]', name);
  await press(browser, '创建并进入题库');
  await waitForText(browser, '首个学科已创建');
  const subject = (await invoke(browser, 'app_initialize', {})).ok?.subjects?.[0];
  assert.ok(subject, 'the first subject exists');
  return subject;
}

// A rich-content slot and an option of a seeded question.
export const slot = (text) => ({ schemaVersion: 1, html: `<p>${text}</p>`, plainText: text });
export const option = (text) => ({ id: crypto.randomUUID(), position: 0, content: slot(text) });

// A single-choice question saved through the core under the subject's first chapter.
// `stem` is a text, or rich content as the editor writes it.
export async function seedQuestion(browser, subject, stem) {
  const draft = {
    type: 'single_choice',
    stem: typeof stem === 'string' ? slot(stem) : stem,
    options: [option('A'), option('B')],
    answer: slot('A'),
    explanation: slot(''),
    subjectId: subject.id,
    chapterId: subject.chapters[0].id,
    tagIds: [],
  };
  const saved = await invoke(browser, 'save_question', { draft });
  assert.ok(saved.ok, JSON.stringify(saved.err));
  return saved.ok;
}

// Nothing reaches past the window's right edge, and the document itself does not scroll sideways.
export async function assertNothingOverflows(browser) {
  const problems = await browser.execute(() => {
    const found = [];
    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth) found.push(`the page is ${root.scrollWidth} px wide`);
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const rect of range.getClientRects()) {
        if (rect.width > 0 && rect.right > innerWidth + 1) found.push(`"${node.textContent.trim()}" ends at ${Math.round(rect.right)} px`);
      }
    }
    return found;
  });
  assert.deepEqual(problems, []);
}

// Clicks once nothing (a fading toast or overlay) lies over the element any more. `target` is a
// selector or an element; `name` says which in the failure.
export async function clickWhenFree(browser, target, name = typeof target === 'string' ? target : 'the element') {
  const element = typeof target === 'string' ? await browser.$(target) : target;
  await element.waitForDisplayed({ timeout: 10000 });
  await browser.waitUntil(
    async () => {
      try {
        await element.click();
        return true;
      } catch {
        return false;
      }
    },
    { timeout: 5000, interval: 100, timeoutMsg: `${name} could not be clicked` },
  );
}

// Drags `handle` with the mouse, in small steps as a hand does, onto the middle of `target`.
// The points are taken before the drag: the rows move under the pointer while it drags.
// `hold` is how long the button stays down before the first move (a long press).
export async function drag(browser, handle, target, { hold = 50 } = {}) {
  const [from, to] = await browser.execute(
    (a, b) =>
      [a, b].map((element) => {
        const rect = element.getBoundingClientRect();
        return { x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2) };
      }),
    handle,
    target,
  );
  const steps = 8;
  let action = browser.action('pointer', { parameters: { pointerType: 'mouse' } });
  action = action.move({ origin: 'viewport', x: from.x, y: from.y }).down({ button: 0 }).pause(hold);
  for (let step = 1; step <= steps; step += 1) {
    const x = Math.round(from.x + ((to.x - from.x) * step) / steps);
    const y = Math.round(from.y + ((to.y - from.y) * step) / steps);
    action = action.move({ origin: 'viewport', x, y, duration: 20 });
  }
  await action.pause(100).up({ button: 0 }).perform();
}

export const DOCUMENT_ENTRY_PAGE = '[data-test="document-entry-page"]';
export const DOCUMENT_EDITOR = '[data-test="document-editor"] .tiptap';

/** Opens 文档式批量录入 by its address, as a fresh page. */
export async function openDocumentEntry(browser) {
  const url = new URL(await browser.getUrl());
  url.pathname = '/questions/document';
  url.search = '';
  await browser.url(url.toString());
  await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
  await (await browser.$(DOCUMENT_ENTRY_PAGE)).waitForDisplayed({ timeout: 10000 });
}

/** Types the lines into the document editor, one Enter between them. */
export async function typeDocumentLines(browser, lines) {
  await clickWhenFree(browser, DOCUMENT_EDITOR);
  for (const [index, line] of lines.entries()) {
    if (index > 0) await browser.keys('Enter');
    await browser.keys(line);
  }
}

// The GTK chooser is a window of its own (and Xvfb has no window manager): focus it and type
// the path into its location field (an open dialog) or its name field (a save dialog).
export function answerGtkDialog(title, file, { save = false } = {}) {
  const env = { ...process.env, ...LOCALE };
  const found = spawnSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', title], { env, encoding: 'utf8', timeout: 15000 });
  assert.equal(found.status, 0, `the chooser "${title}" did not open`);
  const window = found.stdout.trim().split('\n')[0];
  for (const args of [
    ['sleep', '0.5'],
    ['mousemove', '--window', window, '200', '10'],
    ['click', '1'],
    ['windowfocus', '--sync', window],
    ['key', save ? 'ctrl+a' : 'ctrl+l'],
    ['sleep', '0.3'],
    ['type', '--delay', '20', file],
    ['sleep', '0.5'],
    ['key', 'Return'],
  ]) {
    const step = spawnSync('xdotool', args, { env, encoding: 'utf8', timeout: 15000 });
    assert.equal(step.status, 0, step.stderr);
  }
}

// A paper of `count` copies of one stored question, saved through the core as the page saves one.
// `snapshot` is one question for every item, or a function of the item's position.
export async function storePaper(browser, snapshot, count, { title, exportContentMode, preferredTemplateId = null }) {
  const now = Date.now();
  const snapshotAt = typeof snapshot === 'function' ? snapshot : () => snapshot;
  const paper = {
    id: crypto.randomUUID(),
    title,
    compositionMode: 'manual',
    generationConfig: null,
    status: 'draft',
    items: Array.from({ length: count }, (_, position) => ({
      id: crypto.randomUUID(),
      sourceQuestionId: null,
      position,
      snapshot: snapshotAt(position),
    })),
    exportContentMode,
    subjectSummaryText: '',
    preferredTemplateId,
    layout: null,
    layoutUpdatedAt: null,
    rowVersion: 0,
    createdAt: now,
    updatedAt: now,
    savedAt: null,
    lastSavedAt: null,
  };
  const stored = await invoke(browser, 'save_paper', { paper });
  if (!stored.ok) throw new Error(JSON.stringify(stored.err));
  return paper;
}

// Opens a stored paper from the history in the builder's edit mode: a draft as it is, a saved
// paper (`action` 再次编辑) as an editable copy.
export async function openFromHistory(browser, title, { timeout = 5000, action = '继续编辑' } = {}) {
  await press(browser, '历史试卷', { within: '//nav[@aria-label="主导航"]' });
  await waitForText(browser, title, { scope: '.history__table', timeout });
  // The history's loading mask fades out over the rows after they are drawn, and a toast of the
  // start (the automatic backup's) may still lie over them: both are let go first, and a click
  // one of them still takes is tried again.
  await browser
    .waitUntil(() => browser.execute(() => !document.querySelector('.el-loading-mask, .el-message')), {
      timeout: 15000,
      interval: 50,
    })
    .catch(() => {});
  await clickWhenFree(browser, `//tr[.//button[normalize-space()="${title}"]]//button[normalize-space()="${action}"]`);
  await waitForText(browser, '长按题目的编号或内容区域约 0.4 秒并拖动', { timeout: 30000 });
}

// Waits until the layout canvas stands without its progress panel, laid out with the template named.
export async function waitForCanvasWithTemplate(browser, templateLabel, timeout = 20000) {
  await browser.waitUntil(
    () =>
      browser.execute(
        (label) =>
          !!document.querySelector('.paper-canvas__editor canvas') &&
          !document.querySelector('[data-test="canvas-progress"]') &&
          !!document.querySelector('[data-test="layout-template"]')?.textContent.includes(label),
        templateLabel,
      ),
    { timeout, interval: 100, timeoutMsg: 'the canvas was not laid out with the template' },
  );
}
