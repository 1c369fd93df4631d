// Rich content written in the real window on the automation bench: typing, marks, a formula
// through its dialog, pictures picked, pasted and pasted out of WPS (each stored as a managed
// image), stored values loaded without being written back, and hostile HTML made harmless.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { png } from './png.mjs';
import { createFirstSubject, dataRoot, finish, flowEnvironment, press, screenshot, startSmall, typeInto, waitForOverlaysGone, waitForText } from './ui.mjs';

const { root, env } = flowEnvironment();
// The core looks for WPS clipboard folders in the system temporary folder, which is this one.
env.TMPDIR = path.join(root, 'tmp');
mkdirSync(env.TMPDIR, { recursive: true });
let session = {};

const EDITOR = '.rich-workbench .rich-text-editor .tiptap';
const VIEW = '.rich-workbench .rich-content-view';

// ---- the bench ----

async function value(browser) {
  return JSON.parse(await browser.execute(() => document.querySelector('[data-testid="value-json"]').textContent));
}

function updateCount(browser) {
  return browser.execute(() => Number(document.querySelector('[data-testid="update-count"]').textContent));
}

async function waitForValue(browser, predicate, message) {
  await browser.waitUntil(async () => predicate(await value(browser)), { timeout: 8000, interval: 100, timeoutMsg: message });
  return value(browser);
}

async function loadOutside(browser, content) {
  await browser.execute((text) => {
    const box = document.querySelector('section[aria-label="载入外部内容"] textarea');
    box.value = text;
    box.dispatchEvent(new Event('input', { bubbles: true }));
  }, JSON.stringify(content));
  await press(browser, '载入', { within: '//section[@aria-label="载入外部内容"]' });
}

async function clearEditor(browser) {
  await loadOutside(browser, { schemaVersion: 1, html: '', plainText: '' });
  await browser.waitUntil(() => browser.execute((s) => document.querySelector(s).textContent === '', EDITOR), { timeout: 3000 });
}

async function focusEditorEnd(browser) {
  await (await browser.$(EDITOR)).click();
  await browser.keys(['Control', 'End']);
}

// Dispatches a paste on the writing area as the clipboard would deliver it.
function paste(browser, { html = '', text = '', file = null }) {
  return browser.execute(
    (selector, html, text, file) => {
      const data = new DataTransfer();
      if (html) data.setData('text/html', html);
      if (text) data.setData('text/plain', text);
      if (file) {
        const bytes = Uint8Array.from(atob(file.base64), (c) => c.charCodeAt(0));
        data.items.add(new File([bytes], file.name, { type: file.type }));
      }
      const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
      document.querySelector(selector).dispatchEvent(event);
    },
    EDITOR,
    html,
    text,
    file,
  );
}

function managedFiles() {
  const folder = path.join(dataRoot(env), 'resources', 'images');
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { recursive: true })
    .map(String)
    .filter((name) => /\.(png|jpg)$/.test(name));
}

const MANAGED_IMG = /<img [^>]*data-resource-id="([0-9a-f-]{36})"[^>]*>/;

function assertManagedImage(html, alt) {
  const tag = html.match(MANAGED_IMG)?.[0];
  assert.ok(tag, `a managed img in ${html}`);
  assert.doesNotMatch(tag, / src=/, 'a managed image carries no src');
  assert.match(tag, /data-node-id="[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"/);
  assert.match(tag, new RegExp(`alt="${alt}"`));
  return html.match(MANAGED_IMG)[1];
}

before(async () => {
  session = await startSmall(env);
  const { browser } = session;
  await createFirstSubject(browser);
  await browser.execute(() => {
    history.pushState({}, '', '/automation/rich-content');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  await (await browser.$(EDITOR)).waitForDisplayed({ timeout: 10000 });
});

after(async () => {
  await finish(session, env, root);
});

test('typed text, bold and a formula from the dialog become a version-2 value that the view draws', async () => {
  const { browser } = session;
  await focusEditorEnd(browser);
  await browser.keys('面积 ');
  await browser.keys(['Control', 'b']);
  await browser.keys('等于');
  await browser.keys(['Control', 'b']);
  await browser.keys(' ');

  await (await browser.$('.rich-workbench button[aria-label="插入公式"]')).click();
  const dialog = '//div[contains(@class,"el-dialog") and .//span[normalize-space()="插入公式"]]';
  await typeInto(browser, '#rich-formula-input', 'r^{2}');
  await press(browser, '根号', { within: dialog });
  assert.equal(await (await browser.$('#rich-formula-input')).getValue(), '\\sqrt{r^{2}}');
  await browser.waitUntil(() => browser.execute(() => !!document.querySelector('.formula-dialog .katex')), { timeout: 3000 });
  console.log(`screenshot: ${await screenshot(browser, 'rich-content-formula-dialog')}`);
  await press(browser, '插入公式', { within: `${dialog}//footer` });
  await waitForOverlaysGone(browser);

  const content = await waitForValue(browser, (v) => v.html.includes('math-node'), 'the formula did not reach the value');
  assert.equal(content.schemaVersion, 2);
  assert.equal(content.editor, 'tiptap');
  assert.equal(content.editorVersion, '3.28.0');
  assert.equal(content.document.type, 'doc');
  assert.deepEqual(content.document.content[0].content.find((node) => node.type === 'mathNode'), {
    type: 'mathNode',
    attrs: { latex: '\\sqrt{r^{2}}' },
  });
  assert.match(content.html, /<strong>等于<\/strong>/);
  assert.match(content.html, /<span class="math-node" data-latex="\\sqrt\{r\^\{2\}\}" title="\\sqrt\{r\^\{2\}\}">\\sqrt\{r\^\{2\}\}<\/span>/);
  assert.equal(content.plainText, '面积 等于');

  await browser.waitUntil(() => browser.execute((s) => !!document.querySelector(`${s} .math-node .katex`), VIEW), {
    timeout: 3000,
    timeoutMsg: 'the view did not draw the formula',
  });
  assert.equal(await browser.execute((s) => document.querySelector(`${s} strong`)?.textContent, VIEW), '等于');
  assert.ok(await browser.execute((s) => !!document.querySelector(`${s} .math-node .katex`), EDITOR), 'the editor draws it too');
  console.log(`screenshot: ${await screenshot(browser, 'rich-content-typed')}`);

  // A selected formula opens the dialog for editing, with its TeX.
  await (await browser.$(`${EDITOR} .math-node`)).click();
  await (await browser.$('.rich-workbench button[aria-label="插入公式"]')).click();
  const editing = '//div[contains(@class,"el-dialog") and .//span[normalize-space()="编辑公式"]]';
  await (await browser.$(editing)).waitForDisplayed({ timeout: 3000 });
  assert.equal(await (await browser.$('#rich-formula-input')).getValue(), '\\sqrt{r^{2}}');
  await typeInto(browser, '#rich-formula-input', '\\frac{a}{b}');
  await press(browser, '保存修改', { within: `${editing}//footer` });
  await waitForOverlaysGone(browser);
  const edited = await waitForValue(browser, (v) => v.html.includes('data-latex="\\frac{a}{b}"'), 'the edited formula did not reach the value');
  assert.equal((edited.html.match(/math-node/g) ?? []).length, 1, 'the formula was changed, not added');

  // A double click opens the formula itself; TeX the preview cannot draw cannot be put in.
  await (await browser.$(`${EDITOR} .math-node`)).doubleClick();
  await (await browser.$(editing)).waitForDisplayed({ timeout: 3000 });
  assert.equal(await (await browser.$('#rich-formula-input')).getValue(), '\\frac{a}{b}');
  await typeInto(browser, '#rich-formula-input', '\\frac{a}{');
  await waitForText(browser, '公式有误，请修改后再插入。', { scope: '.formula-dialog' });
  assert.equal(await (await browser.$('.formula-dialog [data-test="formula-confirm"]')).isEnabled(), false);
  console.log(`screenshot: ${await screenshot(browser, 'rich-content-formula-invalid')}`);
  await browser.keys('Enter');
  await typeInto(browser, '#rich-formula-input', '\\frac{a}{c}');
  assert.equal(await (await browser.$('.formula-dialog [data-test="formula-confirm"]')).isEnabled(), true);
  await press(browser, '保存修改', { within: `${editing}//footer` });
  await waitForOverlaysGone(browser);
  const again = await waitForValue(browser, (v) => v.html.includes('data-latex="\\frac{a}{c}"'), 'the double-clicked formula was not edited');
  assert.equal((again.html.match(/math-node/g) ?? []).length, 1, 'the formula was changed, not added');
  assert.doesNotMatch(again.html, /frac\{a\}\{"/);
});

test('Ctrl with a right-click opens the tools; the table dialog inserts a clamped table', async () => {
  const { browser } = session;
  await clearEditor(browser);
  await browser.waitUntil(
    () => browser.execute((s) => document.querySelector(`${s} p.is-editor-empty`)?.dataset.placeholder === '请输入内容', EDITOR),
    { timeout: 3000, timeoutMsg: 'the empty editor shows no placeholder' },
  );
  // A right-click alone is left to the page; with Ctrl it opens the tools. (WebDriver's action
  // chains leave this engine's keyboard in a state that breaks later typing, so the clicks are
  // dispatched.)
  const rightClick = (ctrlKey) =>
    browser.execute(
      (selector, ctrlKey) => {
        const target = document.querySelector(selector);
        const rect = target.getBoundingClientRect();
        const init = { bubbles: true, cancelable: true, ctrlKey, button: 2, clientX: rect.left + 40, clientY: rect.top + 30 };
        return target.dispatchEvent(new MouseEvent('contextmenu', init));
      },
      EDITOR,
      ctrlKey,
    );
  await rightClick(false);
  assert.equal(await browser.execute(() => document.querySelectorAll('[role="menu"]').length), 0, 'a plain right-click opens no tools');
  assert.equal(await rightClick(true), false, 'the browser menu is suppressed for the Ctrl click');
  const menu = '//*[contains(@class,"context-menu") and @role="menu"]';
  await waitForText(browser, '插入表格', { scope: '[role="menu"]' });
  const items = await browser.execute(() =>
    [...document.querySelectorAll('[role="menu"] [role="menuitem"]')].map((item) =>
      [item.querySelector('.context-menu__label'), item.querySelector('.context-menu__hint')].filter(Boolean).map((part) => part.textContent.trim()).join(' | '),
    ),
  );
  assert.deepEqual(items, ['加粗 | Ctrl+B', '项目符号', '清除格式', '插入图片', '插入表格', '插入公式']);
  console.log(`screenshot: ${await screenshot(browser, 'rich-content-context-menu')}`);
  await (await browser.$(`${menu}//*[@role="menuitem"][contains(normalize-space(),"插入表格")]`)).click();

  const dialog = '//div[contains(@class,"el-dialog") and .//span[normalize-space()="插入表格"]]';
  await typeInto(browser, `${dialog}//input[@aria-label="行数"]`, '25');
  await typeInto(browser, `${dialog}//input[@aria-label="列数"]`, '3');
  await press(browser, '插入表格', { within: `${dialog}//footer` });
  await waitForOverlaysGone(browser);
  // An empty table holds neither text nor a leaf, so the value's HTML stays empty until typed into.
  const empty = await waitForValue(browser, (v) => JSON.stringify(v.document).includes('"table"'), 'no table reached the value');
  assert.equal(empty.html, '');
  await (await browser.$(`${EDITOR} td p`)).click();
  await browser.keys(['End']);
  await browser.keys('cel1'); // the driver drops the second of two equal keys in a row
  const content = await waitForValue(browser, (v) => v.html.includes('<p>cel1</p>'), 'the typed cell did not reach the value');
  assert.equal((content.html.match(/<tr>/g) ?? []).length, 10, 'rows are limited to 10');
  assert.equal((content.html.match(/<td colspan="1" rowspan="1">/g) ?? []).length, 30);
  assert.match(content.html, /<td colspan="1" rowspan="1"><p>cel1<\/p><\/td>/);
  assert.doesNotMatch(content.html, /<th/);
  console.log(`screenshot: ${await screenshot(browser, 'rich-content-table')}`);
});

test('a picture chosen in the picker is stored once and referenced only by its id', async () => {
  const { browser } = session;
  await clearEditor(browser);
  const file = path.join(root, 'circle.png');
  writeFileSync(file, png(64, 48, [37, 99, 235]));
  await focusEditorEnd(browser);
  await (await browser.$('.rich-workbench button[aria-label="插入图片"]')).click();
  await (await browser.$('.rich-workbench input[type="file"]')).addValue(file);

  const content = await waitForValue(browser, (v) => MANAGED_IMG.test(v.html), 'the picked picture did not reach the value');
  const resourceId = assertManagedImage(content.html, 'circle.png');
  assert.match(content.html, /width="64"/);
  assert.match(content.html, /height="48"/);
  assert.deepEqual(managedFiles().length, 1, 'one file under resources/images');

  await browser.waitUntil(
    () => browser.execute((s, id) => document.querySelector(`${s} img[data-resource-id="${id}"]`)?.src.startsWith('data:image/png;base64,'), VIEW, resourceId),
    { timeout: 5000, timeoutMsg: 'the view did not fill in the picture' },
  );
  assert.ok(
    await browser.execute((s) => document.querySelector(`${s} img[data-resource-id]`)?.src.startsWith('data:image/png'), EDITOR),
    'the editor shows the picture from its cache',
  );
  // Selected, the picture shows its handle; arrows on the handle resize it and drop the height.
  await (await browser.$(`${EDITOR} .rich-editor-image-node img`)).click();
  await browser.waitUntil(() => browser.execute((s) => !!document.querySelector(`${s} .rich-editor-image-node.is-selected`), EDITOR), {
    timeout: 3000,
    timeoutMsg: 'a click did not select the picture',
  });
  console.log(`screenshot: ${await screenshot(browser, 'rich-content-picked-image')}`);
  await browser.execute((s) => document.querySelector(`${s} .rich-editor-image-node__handle`).focus(), EDITOR);
  await browser.keys(['ArrowLeft']);
  const resized = await waitForValue(browser, (v) => /width="54"/.test(v.html), 'the handle did not resize the picture');
  assert.doesNotMatch(resized.html.match(MANAGED_IMG)[0], /height=/);
  assert.equal(await browser.execute((s) => document.querySelector(`${s} .rich-editor-image-node__size`).textContent, EDITOR), '54 px');
});

test('an image file pasted from the clipboard is stored; the same bytes are stored only once', async () => {
  const { browser } = session;
  await clearEditor(browser);
  await focusEditorEnd(browser);
  const bytes = png(64, 48, [37, 99, 235]);
  await paste(browser, { file: { base64: bytes.toString('base64'), name: '', type: 'image/png' } });
  const content = await waitForValue(browser, (v) => MANAGED_IMG.test(v.html), 'the pasted picture did not reach the value');
  assertManagedImage(content.html, '插入图片');
  assert.equal(managedFiles().length, 1, 'the picture of the previous test is reused');

  await paste(browser, { file: { base64: png(20, 20, [220, 38, 38]).toString('base64'), name: 'red.png', type: 'image/png' } });
  await waitForValue(browser, (v) => (v.html.match(/data-resource-id/g) ?? []).length === 2, 'the second picture did not arrive');
  assert.equal(managedFiles().length, 2);
});

test('a picture the core refuses ends in a toast and leaves the document as it was', async () => {
  const { browser } = session;
  await clearEditor(browser);
  await focusEditorEnd(browser);
  await browser.keys('before');
  const before = await waitForValue(browser, (v) => v.plainText === 'before', 'the typed text did not arrive');
  const gif = Buffer.from('GIF89a\x01\x00\x01\x00\x00\x00\x00;', 'latin1');
  await paste(browser, { file: { base64: gif.toString('base64'), name: 'fake.png', type: 'image/png' } });
  await waitForText(browser, '第 1 张图片是 GIF 格式，题库只能保存 PNG 和 JPEG 图片。', { scope: '.el-message--error' });
  assert.deepEqual(await value(browser), before, 'nothing was inserted');
  assert.equal(managedFiles().length, 2, 'nothing was stored');
  console.log(`screenshot: ${await screenshot(browser, 'rich-content-refused-image')}`);

  // A WPS paste whose picture is gone inserts the plain text and says why.
  await paste(browser, { html: `<img src="file://${path.join(env.TMPDIR, 'ksohtml9', 'wps1.png')}">`, text: ' 纯文本' });
  await waitForText(browser, 'WPS 剪贴板临时图片已经失效：', { scope: '.el-message--error' });
  await waitForValue(browser, (v) => v.plainText === 'before 纯文本', 'the plain text was not inserted');
});

test('a WPS paste reads the picture from its ksohtml folder and stores it', async () => {
  const { browser } = session;
  await clearEditor(browser);
  const folder = path.join(env.TMPDIR, 'ksohtml123');
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, 'wps1.png'), png(30, 30, [22, 163, 74]));
  const source = `file://${path.join(folder, 'wps1.png')}`;
  await focusEditorEnd(browser);
  await paste(browser, {
    html: `<p style="color:red" onclick="x()">WPS 里的图<img src="${source}" width="30"><img src="file:///elsewhere/a.png" alt=""></p>`,
    text: 'WPS 里的图',
  });
  const content = await waitForValue(browser, (v) => MANAGED_IMG.test(v.html), 'the WPS picture did not reach the value');
  assertManagedImage(content.html, 'WPS 粘贴图片');
  assert.match(content.html, /\[图片已失效\]/, 'a picture of another local file becomes its text');
  assert.doesNotMatch(content.html, /onclick|file:/);
  assert.equal(managedFiles().length, 3);
  console.log(`screenshot: ${await screenshot(browser, 'rich-content-wps-paste')}`);
});

test('a stored value is loaded without being written back; an unknown picture is marked', async () => {
  const { browser } = session;
  const before = await updateCount(browser);
  const stored = {
    schemaVersion: 1,
    html: '<p>旧内容<img data-resource-id="01900000-0000-7000-8000-000000000001" data-node-id="01900000-0000-4000-8000-000000000002"></p>',
    plainText: '旧内容',
    sourceOoxml: '<w:p/>',
  };
  await loadOutside(browser, stored);
  await browser.waitUntil(
    () => browser.execute((s) => document.querySelector(`${s} img`)?.getAttribute('data-resource-load-error') === 'true', VIEW),
    { timeout: 5000, timeoutMsg: 'the unknown picture was not marked' },
  );
  assert.equal(await browser.execute((s) => document.querySelector(`${s} img`).alt, VIEW), '图片资源暂时无法读取');
  assert.equal(await browser.execute((s) => document.querySelector(`${s} img`).hasAttribute('src'), VIEW), false);
  await browser.waitUntil(
    () => browser.execute((s) => document.querySelector(`${s} img`)?.getAttribute('data-resource-load-error') === 'true', EDITOR),
    { timeout: 5000, timeoutMsg: 'the editor did not mark the unknown picture' },
  );
  assert.equal(await updateCount(browser), before, 'loading emits nothing');
  assert.deepEqual(await value(browser), stored, 'the value is as it was loaded');
  console.log(`screenshot: ${await screenshot(browser, 'rich-content-missing-image')}`);

  // The first edit writes version 2 and keeps what the editor does not own.
  await focusEditorEnd(browser);
  await browser.keys('。');
  const edited = await waitForValue(browser, (v) => v.schemaVersion === 2, 'the edit did not write back');
  assert.equal(edited.sourceOoxml, '<w:p/>');
  assert.equal(edited.plainText, '旧内容。');
});

test('hostile HTML is made harmless before it reaches the page', async () => {
  const { browser } = session;
  await browser.execute(() => {
    delete window.__xss;
  });
  await loadOutside(browser, {
    schemaVersion: 1,
    plainText: 'x',
    html: [
      '<p id="safe">安全的段落 <a href="https://example.org/a">链接</a></p>',
      '<img src=x/onerror=window.__xss=1>',
      '<p onclick="window.__xss=2" onmouseover="window.__xss=3">点击</p>',
      '<a href="&#106;avascript:window.__xss=4">伪装的链接</a>',
      '<a href="JaVaScRiPt:window.__xss=5">大小写</a>',
      '<style>.rich-content-view { display: none }</style>',
      '<svg><g onload="window.__xss=6"></g><a href="javascript:1"><text>svg</text></a></svg>',
      '<iframe srcdoc="<script>parent.__xss=7</script>"></iframe>',
      '<div style="background:url(javascript:1); width: 50%">宽度</div>',
      '<span class="math-node" data-latex="\\href{javascript:window.__xss=8}{x}"></span>',
      '<img src="data:image/png;base64,iVBORw0KGgo=" width="10">',
      '<img src="https://example.org/track.png">',
      '<form action="https://example.org"><input name="q"></form>',
    ].join(''),
  });
  await waitForText(browser, '安全的段落', { scope: VIEW });

  // The view sanitises; the editor keeps only what its schema knows. Neither may let anything through.
  for (const [where, selector] of [['view', VIEW], ['editor', EDITOR]]) await assertHarmless(browser, where, selector);
  console.log(`screenshot: ${await screenshot(browser, 'rich-content-hostile')}`);
});

async function assertHarmless(browser, where, selector) {
  const found = await browser.execute((view) => {
    const root = document.querySelector(view);
    const all = [...root.querySelectorAll('*')];
    return {
      handlers: all.flatMap((e) => e.getAttributeNames().filter((n) => n.toLowerCase().startsWith('on')).map((n) => `${e.tagName}.${n}`)),
      styleElements: root.querySelectorAll('style').length,
      scriptHrefs: all.filter((e) => /^\s*javascript:/i.test(e.getAttribute('href') ?? '')).length,
      svg: root.querySelectorAll('svg').length,
      iframes: root.querySelectorAll('iframe, form, input').length,
      imageSources: [...root.querySelectorAll('img')].map((img) => img.getAttribute('src')),
      unsafeStyles: all.map((e) => e.getAttribute('style') ?? '').filter((style) => /url\(|javascript|background/i.test(style)),
      sizedDiv: [...root.querySelectorAll('div')].map((div) => div.getAttribute('style')),
      link: root.querySelector('a')?.getAttribute('href'),
      shown: getComputedStyle(root).display,
      xss: window.__xss ?? null,
    };
  }, selector);
  assert.deepEqual(found.handlers, [], `${where}: no event attribute survives`);
  assert.equal(found.styleElements, 0, `${where}: no style element survives`);
  assert.equal(found.scriptHrefs, 0, `${where}: no javascript: link survives`);
  assert.equal(found.svg, 0, `${where}: no svg survives`);
  assert.equal(found.iframes, 0, `${where}: no frame or form survives`);
  assert.deepEqual(found.unsafeStyles, []);
  assert.equal(found.link, 'https://example.org/a');
  assert.notEqual(found.shown, 'none');
  assert.equal(found.xss, null);
  if (where === 'view') {
    assert.ok(found.imageSources.every((src) => src === null || src.startsWith('data:image/')), `image sources: ${found.imageSources}`);
    assert.deepEqual(found.sizedDiv, ['width: 50%'], 'of a style only the width stays');
  }
}
