// The question bank as a teacher uses it: a new question with a tag, found by keyword, edited,
// copied, moved into another chapter by a batch edit, recycled, restored and deleted for good;
// the leave guard of the editor, the list after a reload of the page, and the prompt before saving
// a question the bank already holds.
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  MESSAGE_BOX,
  clickOn,
  clickWhenFree,
  createFirstSubject,
  finish,
  flowEnvironment,
  messageBoxText,
  press,
  screenshot,
  seedQuestion,
  startSmall,
  typeInto,
  waitForOverlaysGone,
  waitForText,
} from './ui.mjs';
import { invoke } from './session.mjs';
import { png } from './png.mjs';
import { wordPackage } from './wordPackage.mjs';

const { root, env } = flowEnvironment();
let session = {};

const stems = (browser) =>
  browser.execute(() => [...document.querySelectorAll('.question-bank__table .el-table__body .stem-summary')].map((e) => e.textContent.trim()));

async function expectStems(browser, expected) {
  await browser
    .waitUntil(async () => JSON.stringify(await stems(browser)) === JSON.stringify(expected), { timeout: 5000, interval: 50 })
    .catch(() => {});
  assert.deepEqual(await stems(browser), expected);
}

async function typeInEditor(browser, selector, text) {
  const editor = await browser.$(`${selector} .tiptap`);
  await editor.waitForDisplayed({ timeout: 10000 });
  await clickWhenFree(browser, editor);
  await browser.keys(['Control', 'a']);
  await browser.keys(text);
}

async function choose(browser, selectSelector, optionText) {
  await clickWhenFree(browser, selectSelector);
  await clickOn(browser, 'li', optionText, { within: '//div[contains(@class,"el-select-dropdown") and not(contains(@style,"display: none"))]' });
  await browser.keys('Escape');
}

const openRecycleBin = (browser) => clickOn(browser, 'a', '回收站', { within: '//nav[@aria-label="题库管理工具"]' });
const openBank = (browser) => press(browser, '题库管理', { within: '//nav[@aria-label="主导航"]' });

const row = (stem) => `//tr[.//div[contains(@class,"stem-summary") and contains(normalize-space(),"${stem}")]]`;


const pressIn = (browser, text, within) => clickWhenFree(browser, `${within}//button[normalize-space()="${text}"]`);

async function tickRow(browser, stem) {
  await clickWhenFree(browser, `${row(stem)}//td[1]//span[contains(@class,"el-checkbox__inner")]`);
}

async function confirmBox(browser, button) {
  const box = await browser.$(MESSAGE_BOX);
  await box.waitForDisplayed({ timeout: 5000 });
  await press(browser, button, { within: MESSAGE_BOX });
  await waitForOverlaysGone(browser);
}

before(async () => {
  session = await startSmall(env);
  const { browser } = session;
  const subject = await createFirstSubject(browser);
  assert.ok((await invoke(browser, 'create_tag', { name: '几何' })).ok);
  assert.ok((await invoke(browser, 'create_chapter', { subjectId: subject.id, name: '第二章' })).ok);
  await browser.refresh();
  await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
  await waitForText(browser, '题库管理', { scope: 'main' });
});

after(async () => {
  await finish(session, env, root);
});

test('a new question with a tag is saved and found by keyword', async () => {
  const { browser } = session;
  await clickWhenFree(browser, '[data-test="new-question"]');
  await waitForText(browser, '新建题目', { scope: 'main .page-header' });
  await typeInEditor(browser, '[data-test="stem"]', '三角形内角和是多少度');
  for (const [index, text] of ['90', '180', '270', '360'].entries()) await typeInEditor(browser, `[data-test="option-${index}"]`, text);
  await clickWhenFree(browser, '[data-test="correct-1"]');
  await choose(browser, '[data-test="tags"]', '几何');
  console.log(`screenshot: ${await screenshot(browser, 'question-editor')}`);
  await clickWhenFree(browser, '[data-test="save"]');
  await waitForText(browser, '题目已保存');
  await expectStems(browser, ['三角形内角和是多少度']);
  await waitForText(browser, '几何', { scope: '.question-bank__table' });

  await typeInto(browser, '.question-bank__keyword input', '内角');
  await browser.keys('Enter');
  await expectStems(browser, ['三角形内角和是多少度']);
  await typeInto(browser, '.question-bank__keyword input', '不存在的词');
  await browser.keys('Enter');
  await expectStems(browser, []);
  await typeInto(browser, '.question-bank__keyword input', ' ');
  await browser.keys('Enter');
  await expectStems(browser, ['三角形内角和是多少度']);
});

test('a question is edited and copied as a new one', async () => {
  const { browser } = session;
  await pressIn(browser, '编辑', row('三角形内角和'));
  await waitForText(browser, '编辑题目', { scope: 'main .page-header' });
  await typeInEditor(browser, '[data-test="stem"]', '三角形的内角和');
  await clickWhenFree(browser, '[data-test="save"]');
  await waitForText(browser, '题目已保存');
  await expectStems(browser, ['三角形的内角和']);

  await pressIn(browser, '复制为新题', row('三角形的内角和'));
  await waitForText(browser, '复制为新题', { scope: 'main .page-header' });
  await typeInEditor(browser, '[data-test="stem"]', '四边形的内角和');
  await clickWhenFree(browser, '[data-test="save"]');
  // Same options and answer: close enough to be asked about, and kept beside the original.
  assert.ok((await messageBoxText(browser)).includes('发现疑似重复题目'));
  await confirmBox(browser, '继续保留');
  await waitForText(browser, '题目已保存');
  await expectStems(browser, ['四边形的内角和', '三角形的内角和']);
  console.log(`screenshot: ${await screenshot(browser, 'question-bank')}`);
});

test('a batch edit moves both questions into another chapter', async () => {
  const { browser } = session;
  await expectStems(browser, ['四边形的内角和', '三角形的内角和']);
  await tickRow(browser, '四边形');
  await tickRow(browser, '三角形');
  await clickWhenFree(browser, '[data-test="batch-edit"]');
  await waitForText(browser, '已选择 2 道题');
  const selects = await browser.$$('.el-dialog .batch-edit__select');
  await clickWhenFree(browser, selects[0]);
  await clickOn(browser, 'li', '数学', { within: '//div[contains(@class,"el-select-dropdown") and not(contains(@style,"display: none"))]' });
  await clickWhenFree(browser, selects[1]);
  await clickOn(browser, 'li', '第二章', { within: '//div[contains(@class,"el-select-dropdown") and not(contains(@style,"display: none"))]' });
  console.log(`screenshot: ${await screenshot(browser, 'question-batch-edit')}`);
  await press(browser, '确定', { within: '//div[contains(@class,"el-dialog")]' });
  await waitForText(browser, '已批量修改 2 道题');
  // The list shows the chapter the questions came from, now empty; the tree counts moved.
  await expectStems(browser, []);
  const counts = await browser.execute(() =>
    Object.fromEntries(
      [...document.querySelectorAll('.tree-row--chapter')].map((r) => [r.querySelector('.list-row__name').textContent.trim(), r.querySelector('.tree-row__count').textContent.trim()]),
    ),
  );
  assert.deepEqual(counts, { 未分类: '0', 第二章: '2' });
  await clickOn(browser, 'span', '第二章', { within: '//div[contains(@class,"subject-tree")]' });
  // One edit time for both: the older id comes first.
  await expectStems(browser, ['三角形的内角和', '四边形的内角和']);
  await waitForText(browser, '数学 · 第二章', { scope: '.question-bank__table' });
});

test('a question is recycled, restored, recycled again and deleted for good', async () => {
  const { browser } = session;
  await pressIn(browser, '移入回收站', row('四边形'));
  await confirmBox(browser, '移入回收站');
  await expectStems(browser, ['三角形的内角和']);

  await openRecycleBin(browser);
  await waitForText(browser, '四边形的内角和', { scope: 'main' });
  await waitForText(browser, '删除时间', { scope: 'main' });
  await clickWhenFree(browser, '//tr[.//div[contains(@class,"stem-summary")]]//td[1]//span[contains(@class,"el-checkbox__inner")]');
  await clickWhenFree(browser, '[data-test="restore"]');
  await waitForText(browser, '已恢复 1 道题');
  await waitForText(browser, '回收站是空的', { scope: 'main' });

  await openBank(browser);
  await expectStems(browser, ['四边形的内角和', '三角形的内角和']);
  await pressIn(browser, '移入回收站', row('四边形'));
  await confirmBox(browser, '移入回收站');
  await openRecycleBin(browser);
  await waitForText(browser, '四边形的内角和', { scope: 'main' });
  console.log(`screenshot: ${await screenshot(browser, 'recycle-bin')}`);
  await clickWhenFree(browser, '[data-test="empty-bin"]');
  await waitForText(browser, '将永久删除 1 道题');
  await confirmBox(browser, '永久删除');
  await waitForText(browser, '已永久删除 1 道题');
  const recycled = (await invoke(browser, 'list_questions', { filters: { deleted: true } })).ok;
  assert.equal(recycled.total, 0);
});

test('the editor asks before unsaved work is left, and the list survives a reload', async () => {
  const { browser } = session;
  await press(browser, '题目录入', { within: '//nav[@aria-label="主导航"]' });
  await typeInEditor(browser, '[data-test="stem"]', '没有保存的题');
  await press(browser, '返回题库');
  await waitForText(browser, '当前题目还有未保存的修改');
  await confirmBox(browser, '取消');
  await waitForText(browser, '新建题目', { scope: 'main .page-header' });
  await press(browser, '返回题库');
  await confirmBox(browser, '离开');
  await waitForText(browser, '题库管理', { scope: 'main .page-header' });

  await browser.refresh();
  await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
  await expectStems(browser, ['三角形的内角和']);
});

test('saving a question the bank already holds asks first, and skipping saves nothing', async () => {
  const { browser } = session;
  await press(browser, '题目录入', { within: '//nav[@aria-label="主导航"]' });
  await waitForText(browser, '新建题目', { scope: 'main .page-header' });
  await typeInEditor(browser, '[data-test="stem"]', '三角形的内角和');
  for (const [index, text] of ['90', '180', '270', '360'].entries()) await typeInEditor(browser, `[data-test="option-${index}"]`, text);
  await clickWhenFree(browser, '[data-test="correct-1"]');
  await clickWhenFree(browser, '[data-test="save"]');
  const text = await messageBoxText(browser);
  for (const expected of ['发现完全重复题目', '系统根据题干、选项和答案判断为完全重复，请决定如何处理。', '题库中的相似题', '三角形的内角和'])
    assert.ok(text.includes(expected), `${expected} in ${text}`);
  console.log(`screenshot: ${await screenshot(browser, 'question-duplicate-prompt')}`);
  await confirmBox(browser, '跳过此题');
  await waitForText(browser, '新建题目', { scope: 'main .page-header' });
  const active = (await invoke(browser, 'list_questions', { filters: {} })).ok;
  assert.equal(active.total, 1);
});

const activeChapter = (browser) =>
  browser.execute(() => document.querySelector('.tree-row--chapter.is-active .list-row__name')?.textContent.trim() ?? null);

test('the new-question form and the tree beside it show the same chapter', async () => {
  const { browser } = session;
  // The skipped duplicate is still in the editor.
  await openBank(browser);
  await confirmBox(browser, '离开');
  await clickOn(browser, 'span', '第二章', { within: '//div[contains(@class,"subject-tree")]' });
  await clickWhenFree(browser, '[data-test="new-question"]');
  await waitForText(browser, '新建题目', { scope: 'main .page-header' });
  assert.equal(await activeChapter(browser), '第二章');
  await choose(browser, '[data-test="chapter"]', '未分类');
  await browser.waitUntil(async () => (await activeChapter(browser)) === '未分类', {
    timeout: 5000,
    timeoutMsg: 'the tree did not follow the form',
  });
  console.log(`screenshot: ${await screenshot(browser, 'question-new-tree')}`);
  await clickOn(browser, 'span', '第二章', { within: '//div[contains(@class,"subject-tree")]' });
  await browser.waitUntil(() => browser.execute(() => document.querySelector('[data-test="chapter"]').innerText.includes('第二章')), {
    timeout: 5000,
    timeoutMsg: 'the form did not follow the tree',
  });
  assert.equal(await activeChapter(browser), '第二章');
  await openBank(browser);
});

test('an edit that duplicates another question offers no overwrite, and the search survives the edit', async () => {
  const { browser } = session;
  const subject = (await invoke(browser, 'app_initialize', {})).ok.subjects[0];
  const chapter = subject.chapters.find((item) => item.name === '第二章');
  const slot = (text) => ({ schemaVersion: 1, html: `<p>${text}</p>`, plainText: text });
  const draft = {
    type: 'single_choice',
    stem: slot('五边形的内角和'),
    options: ['90', '180', '270', '360'].map((text, position) => ({ id: crypto.randomUUID(), position, content: slot(text) })),
    answer: slot('B'),
    explanation: slot(''),
    subjectId: subject.id,
    chapterId: chapter.id,
    tagIds: [],
  };
  assert.ok((await invoke(browser, 'save_question', { draft })).ok);
  await clickOn(browser, 'span', '第二章', { within: '//div[contains(@class,"subject-tree")]' });
  await typeInto(browser, '.question-bank__keyword input', '内角和');
  await browser.keys('Enter');
  await expectStems(browser, ['五边形的内角和', '三角形的内角和']);

  await pressIn(browser, '编辑', row('五边形'));
  await waitForText(browser, '编辑题目', { scope: 'main .page-header' });
  await typeInEditor(browser, '[data-test="stem"]', '三角形的内角和');
  await clickWhenFree(browser, '[data-test="save"]');
  await messageBoxText(browser);
  const buttons = await browser.execute(() => [...document.querySelectorAll('.el-message-box button')].map((b) => b.textContent.trim()).filter(Boolean));
  assert.ok(!buttons.includes('覆盖原题'), `the edit's prompt offers ${buttons}`);
  assert.ok(buttons.includes('跳过此题') && buttons.includes('继续保留'), `the edit's prompt offers ${buttons}`);
  console.log(`screenshot: ${await screenshot(browser, 'question-edit-duplicate')}`);
  await confirmBox(browser, '跳过此题');
  await waitForText(browser, '编辑题目', { scope: 'main .page-header' });

  // Cancelled: back to the same search in the same chapter.
  await clickWhenFree(browser, '[data-test="back-to-bank"]');
  await confirmBox(browser, '离开');
  await expectStems(browser, ['五边形的内角和', '三角形的内角和']);
  assert.equal(await browser.execute(() => document.querySelector('.question-bank__keyword input').value), '内角和');
  assert.equal(await activeChapter(browser), '第二章');

  // Saved: the same again, with the edited question in it.
  await pressIn(browser, '编辑', row('五边形'));
  await waitForText(browser, '编辑题目', { scope: 'main .page-header' });
  await typeInEditor(browser, '[data-test="stem"]', '六边形的内角和');
  await clickWhenFree(browser, '[data-test="save"]');
  // Still close to the other one: kept beside it.
  await confirmBox(browser, '继续保留');
  await waitForText(browser, '题目已保存');
  await expectStems(browser, ['六边形的内角和', '三角形的内角和']);
  assert.equal(await browser.execute(() => document.querySelector('.question-bank__keyword input').value), '内角和');
  assert.equal(await activeChapter(browser), '第二章');
  console.log(`screenshot: ${await screenshot(browser, 'question-search-kept')}`);
});

const math = (latex) => `<span class="math-node" data-latex="${latex}">${latex}</span>`;

// A short-answer question in the first chapter, saved straight through the core.
async function saveShortAnswer(browser, stemHtml, stemText, answer) {
  const subject = (await invoke(browser, 'app_initialize', {})).ok.subjects[0];
  const slot = (html, plainText) => ({ schemaVersion: 1, html, plainText });
  const draft = {
    type: 'short_answer',
    stem: slot(stemHtml, stemText),
    options: [],
    answer: slot(`<p>${answer}</p>`, answer),
    explanation: slot('', ''),
    subjectId: subject.id,
    chapterId: subject.chapters[0].id,
    tagIds: [],
  };
  assert.ok((await invoke(browser, 'save_question', { draft })).ok);
}

// A picture whose tag gives its size, as Word and the editor write it, in the bank's summary.
test('a picture in a stem summary keeps its shape', async () => {
  const { browser } = session;
  const stored = await invoke(browser, 'store_managed_images', {
    request: { images: [{ dataBase64: png(320, 200, [37, 99, 235]).toString('base64'), originalFilename: 'wide.png' }] },
  });
  assert.ok(stored.ok, JSON.stringify(stored.err));
  const { resourceId } = stored.ok[0];
  const nodeId = crypto.randomUUID();
  const subject = (await invoke(browser, 'app_initialize', {})).ok.subjects[0];
  const slot = (html, plainText) => ({ schemaVersion: 1, html, plainText });
  const draft = {
    type: 'short_answer',
    stem: slot(`<p>看图回答问题<img data-resource-id="${resourceId}" data-node-id="${nodeId}" width="320" height="200"></p>`, '看图回答问题 [图片]'),
    options: [],
    answer: slot('<p>略</p>', '略'),
    explanation: slot('', ''),
    subjectId: subject.id,
    chapterId: subject.chapters[0].id,
    tagIds: [],
    resourceRefs: [{ nodeId, resourceId, contentSlot: 'stem', optionId: null }],
  };
  const saved = await invoke(browser, 'save_question', { draft });
  assert.ok(saved.ok, JSON.stringify(saved.err));
  await clickOn(browser, 'span', '全部题目', { within: '//div[contains(@class,"subject-tree")]' });
  await typeInto(browser, '.question-bank__keyword input', '看图回答');
  await browser.keys('Enter');
  const picture = '.question-bank__table .stem-summary img';
  await browser.waitUntil(() => browser.execute((s) => document.querySelector(s)?.complete && document.querySelector(s).naturalWidth > 0, picture), {
    timeout: 10000,
    timeoutMsg: 'the picture did not load in the summary',
  });
  const drawn = await browser.execute((s) => {
    const rect = document.querySelector(s).getBoundingClientRect();
    return { width: rect.width, height: rect.height };
  }, picture);
  console.log(`screenshot: ${await screenshot(browser, 'question-bank-picture-summary')}`);
  assert.ok(drawn.height > 0 && Math.abs(drawn.width / drawn.height - 1.6) < 0.05, `drawn ${drawn.width} x ${drawn.height}`);
});

test('a stem summary with formulas shows them whole, goes on after them and keeps its two lines', async () => {
  const { browser } = session;
  const stem = `<p>在三角形中，∠C = ${math('\\frac{1}{2}\\angle A')}°，求证 ${math('a^{2}+b^{2}=c^{2}')} 之后的文字仍然可见</p>`;
  await saveShortAnswer(browser, stem, '在三角形中', '略');
  await clickOn(browser, 'span', '全部题目', { within: '//div[contains(@class,"subject-tree")]' });
  await typeInto(browser, '.question-bank__keyword input', '三角形中');
  await browser.keys('Enter');
  await browser.waitUntil(() => browser.execute(() => document.querySelectorAll('.question-bank__table .stem-summary .katex').length === 2), {
    timeout: 5000,
    timeoutMsg: 'the summary did not draw its formulas',
  });
  const seen = await browser.execute(() => {
    const box = document.querySelector('.question-bank__table .stem-summary');
    const outer = box.getBoundingClientRect();
    const line = parseFloat(getComputedStyle(box).lineHeight);
    const formulas = [...box.querySelectorAll('.katex')].map((formula) => {
      const rect = formula.getBoundingClientRect();
      return { inside: rect.top >= outer.top - 1 && rect.bottom <= outer.bottom + 1, dotted: formula.textContent.includes('…') };
    });
    const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
    let after = null;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) if (node.textContent.includes('求证')) after = node;
    const range = document.createRange();
    range.selectNodeContents(after);
    const afterRect = range.getClientRects()[0];
    return { lines: outer.height / line, formulas, afterShown: !!afterRect && afterRect.bottom <= outer.bottom + 1 };
  });
  console.log(`screenshot: ${await screenshot(browser, 'question-bank-formula-summary')}`);
  assert.ok(seen.lines <= 2.05, `the summary is ${seen.lines} lines high`);
  assert.deepEqual(seen.formulas, [
    { inside: true, dotted: false },
    { inside: true, dotted: false },
  ]);
  assert.ok(seen.afterShown, 'the text after the first formula is shown');
});

test('a copy that differs only in a formula is asked about as similar, with both stems drawn', async () => {
  const { browser } = session;
  const stem = `<p>函数 f(x) 的导数为 ${math("f'(x)=2x+\\frac{1}{x^2}")}，则 f'(1) 等于</p>`;
  await saveShortAnswer(browser, stem, "函数 f(x) 的导数为 ，则 f'(1) 等于", '3');
  await typeInto(browser, '.question-bank__keyword input', '导数');
  await browser.keys('Enter');
  await pressIn(browser, '复制为新题', row('的导数为'));
  await waitForText(browser, '复制为新题', { scope: 'main .page-header' });
  const editing = '//div[contains(@class,"el-dialog") and .//span[normalize-space()="编辑公式"]]';
  // The copy's content may still be arriving in the editor, which redraws the formula.
  await browser.waitUntil(
    async () => {
      const formula = await browser.$('[data-test="stem"] .tiptap .math-node .katex');
      if (!(await formula.isDisplayed())) return false;
      await formula.doubleClick();
      return (await browser.$(editing)).waitForDisplayed({ timeout: 1000 }).then(() => true, () => false);
    },
    { timeout: 10000, interval: 200, timeoutMsg: 'a double click on the formula did not open it' },
  );
  await typeInto(browser, '#rich-formula-input', "f'(x)=2x-\\frac{1}{x^2}");
  await press(browser, '保存修改', { within: `${editing}//footer` });
  await waitForOverlaysGone(browser);
  await clickWhenFree(browser, '[data-test="save"]');
  const text = await messageBoxText(browser);
  assert.ok(text.includes('发现疑似重复题目') && !text.includes('完全重复'), text);
  const drawn = (name) =>
    browser.execute(
      (selector) => [...document.querySelectorAll(`${selector} .math-node`)].map((node) => (node.querySelector('.katex') ? node.dataset.latex : null)),
      `[data-test="duplicate-prompt-${name}-stem"]`,
    );
  await browser.waitUntil(async () => (await drawn('draft')).length === 1, { timeout: 5000, timeoutMsg: 'the prompt did not draw the stems' });
  assert.deepEqual(await drawn('candidate'), ["f'(x)=2x+\\frac{1}{x^2}"]);
  assert.deepEqual(await drawn('draft'), ["f'(x)=2x-\\frac{1}{x^2}"]);
  console.log(`screenshot: ${await screenshot(browser, 'question-duplicate-prompt-formulas')}`);
  await confirmBox(browser, '跳过此题');
  await clickWhenFree(browser, '[data-test="back-to-bank"]');
  await confirmBox(browser, '离开');
  await waitForText(browser, '题库管理', { scope: 'main .page-header' });
});

test('with a full page of rows at the smallest window every column of the bank shows, none under another', async () => {
  const { browser } = session;
  const subject = (await invoke(browser, 'app_initialize', {})).ok.subjects[0];
  const slot = (text) => ({ schemaVersion: 1, html: `<p>${text}</p>`, plainText: text });
  for (let n = 1; n <= 100; n += 1) {
    const draft = {
      type: 'short_answer',
      stem: slot(`填满一页的第 ${n} 题：写出圆的面积公式并说明其中每个字母的含义`),
      options: [],
      answer: slot(`答案 ${n}`),
      explanation: slot(''),
      subjectId: subject.id,
      chapterId: subject.chapters[0].id,
      tagIds: [],
    };
    assert.ok((await invoke(browser, 'save_question', { draft })).ok);
  }
  await typeInto(browser, '.question-bank__keyword input', '填满一页');
  await browser.keys('Enter');
  await browser.waitUntil(() => browser.execute(() => document.querySelectorAll('.question-bank__table .el-table__body tr').length === 100), {
    timeout: 10000,
    timeoutMsg: 'the page did not fill',
  });
  const header = await browser.execute(() => {
    const table = document.querySelector('.question-bank__table').getBoundingClientRect();
    return [...document.querySelectorAll('.question-bank__table .el-table__header th')].map((cell) => {
      const rect = cell.getBoundingClientRect();
      return { text: cell.innerText.trim(), left: rect.left, right: rect.right, inside: rect.left >= table.left - 1 && rect.right <= table.right + 1 };
    });
  });
  assert.deepEqual(
    header.map((cell) => cell.text),
    ['', '题干', '题型', '学科 · 章节', '标签', '最近使用', '更新时间', '操作'],
  );
  for (const cell of header) assert.ok(cell.inside, `${cell.text || 'the selection column'} lies outside the table`);
  for (let i = 1; i < header.length; i += 1) assert.ok(header[i].left >= header[i - 1].right - 1, `${header[i].text} lies over ${header[i - 1].text}`);
  assert.equal(await browser.execute(() => document.querySelectorAll('.question-bank__table .el-table-fixed-column--right').length), 0);
  console.log(`screenshot: ${await screenshot(browser, 'question-bank-full-page')}`);
});

// A Word document of `count` paragraphs of varied text (so that it packs as a real one does).
function manyParagraphs(count) {
  let seed = 1;
  const text = () => {
    let s = '';
    for (let k = 0; k < 40; ++k) {
      seed = (seed * 48271) % 2147483647;
      s += String.fromCodePoint(0x4e00 + (seed % 2000));
    }
    return s;
  };
  const body = [];
  for (let i = 0; i < count; ++i) body.push(`<w:p><w:r><w:t>${i + 1}. ${text()}</w:t></w:r></w:p>`);
  return wordPackage(body.join(''));
}

test('the list is loading until its first answer, never an empty bank', async () => {
  const { browser } = session;
  const subject = (await invoke(browser, 'app_initialize', {})).ok.subjects[0];
  await seedQuestion(browser, subject, '等待列表时的题目');
  // A Word import holds the command gate while it reads its document, so the list asked for
  // meanwhile waits for its answer. This one is refused for its size, which leaves no draft.
  const docx = path.join(root, 'waiting-list.docx');
  writeFileSync(docx, manyParagraphs(350000));
  await press(browser, '系统设置', { within: '//nav[@aria-label="主导航"]' });
  await waitForText(browser, '系统设置', { scope: 'main' });
  await browser.execute((inputPath) => {
    window.__importState = 'running';
    window.__KEVRANO__.invoke('begin_word_import', { request: { inputPath } }).then(
      () => (window.__importState = 'done'),
      () => (window.__importState = 'refused'),
    );
  }, docx);
  await openBank(browser);
  const seen = [];
  while ((await browser.execute(() => window.__importState)) === 'running') {
    seen.push(await browser.execute(() => document.querySelector('main')?.innerText ?? ''));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  rmSync(docx);
  assert.equal(await browser.execute(() => window.__importState), 'refused');
  assert.ok(seen.length > 2, 'the import ended before the list was looked at');
  for (const text of seen) {
    assert.ok(!text.includes('共 0 道题') && !text.includes('没有符合条件的题目'), `an empty bank was shown: ${text}`);
  }
  assert.ok(seen.some((text) => text.includes('正在读取题目…')), 'the list did not say it was loading');
  await waitForText(browser, '等待列表时的题目', { scope: 'main', timeout: 10000 });
});
