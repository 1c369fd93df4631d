// The templates view in the real window: a sample paper seeded through the core (the native file
// dialog stays untested), its region dialog with the suggestion, save, rename, default and delete,
// and the settings page offering the configured template.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { invoke } from './session.mjs';
import { wordPackage } from './wordPackage.mjs';
import {
  answerMessageBox,
  assertNothingOverflows,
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

const { root, env } = flowEnvironment();
let session = {};

// The six-paragraph sample paper of the region dialog's suggestion.
function samplePaper() {
  const paragraph = (text) => `<w:p><w:r><w:t>${text}</w:t></w:r></w:p>`;
  return wordPackage(['学校：____', '一、选择题', '1. 题干', 'A. 甲 B. 乙', '答案：A', '命题人：张'].map(paragraph).join(''));
}

const CARD = '//article[@data-test="template-card"]';
async function selectText(browser, test) {
  return browser.execute((test) => {
    const select = document.querySelector(`[data-test="${test}"]`);
    const item = select?.querySelector('.el-select__selected-item:not(.is-hidden):not(.is-transparent)');
    return item?.textContent.trim() ?? '';
  }, test);
}

async function cardTexts(browser) {
  return browser.execute(() => [...document.querySelectorAll('[data-test="template-card"]')].map((c) => c.innerText));
}

before(async () => {
  session = await startSmall(env);
  const subject = await createFirstSubject(session.browser);
  await seedQuestion(session.browser, subject, '排版题');
  const source = path.join(env.HOME, '期中样卷.docx');
  writeFileSync(source, samplePaper());
  const imported = await invoke(session.browser, 'import_template', { sourcePath: source });
  assert.equal(imported.ok?.imported, true, JSON.stringify(imported));
});

after(async () => {
  await finish(session, env, root);
});

test('the list shows the seeded template and its detail', async () => {
  const { browser } = session;
  await press(browser, '模板管理', { within: '//nav[@aria-label="主导航"]' });
  await waitForText(browser, '共 1 个模板', { scope: 'main' });
  const [card] = await cardTexts(browser);
  assert.match(card, /期中样卷/);
  assert.match(card, /需要配置替换区域/);
  assert.match(card, /期中样卷\.docx · \d+(\.\d)? (B|KB)/);
  await assertNothingOverflows(browser);
  console.log(`screenshot: ${await screenshot(browser, 'templates-list')}`);

  await clickOn(browser, 'button', '分析详情', { within: CARD });
  await waitForText(browser, '模板管理 / 分析详情');
  await waitForText(browser, '模板已安全保存，但还不能用于导出。');
  await waitForText(browser, '未识别到锚点');
  console.log(`screenshot: ${await screenshot(browser, 'templates-detail')}`);
  await press(browser, '返回列表');
  await waitForText(browser, '共 1 个模板');
});

test('the region dialog suggests the range and samples and saves the template', async () => {
  const { browser } = session;
  await clickWhenFree(browser, `${CARD}//button[@data-test="template-configure"]`);
  await waitForText(browser, '从样卷制作 Word 模板');
  await browser.waitUntil(async () => (await selectText(browser, 'range-start')) !== '', {
    timeout: 5000,
    timeoutMsg: 'the suggestion did not arrive',
  });
  assert.equal(await selectText(browser, 'range-start'), '第 2 段 · 一、选择题');
  assert.equal(await selectText(browser, 'range-end'), '第 5 段 · 答案：A');
  assert.equal(await selectText(browser, 'sample-sectionHeading'), '第 2 段 · 一、选择题');
  assert.equal(await selectText(browser, 'sample-question'), '第 3 段 · 1. 题干');
  assert.equal(await selectText(browser, 'sample-option'), '第 4 段 · A. 甲 B. 乙');
  assert.equal(await selectText(browser, 'sample-answer'), '第 5 段 · 答案：A');
  assert.equal(await selectText(browser, 'sample-explanation'), '');
  console.log(`screenshot: ${await screenshot(browser, 'templates-region-dialog')}`);

  await clickWhenFree(browser, '[data-test="title-switch"]');
  await clickWhenFree(browser, '[data-test="region-save"]');
  await waitForText(browser, '模板替换区域已配置，现在可以用于试卷导出。');
  await waitForOverlaysGone(browser);
  await waitForText(browser, '模板管理 / 分析详情');
  await waitForText(browser, 'KX_QUESTIONS');
  await waitForText(browser, 'KX_TITLE');
  console.log(`screenshot: ${await screenshot(browser, 'templates-configured')}`);
  await press(browser, '返回列表');
  const [card] = await cardTexts(browser);
  assert.match(card, /分析完成/);
});

test('rename and default follow the catalogue; the settings page offers the template', async () => {
  const { browser } = session;
  await clickWhenFree(browser, `${CARD}//button[@data-test="template-rename"]`);
  await answerMessageBox(browser, '保存', '期中模板');
  await waitForText(browser, '模板名称已更新。');
  assert.match((await cardTexts(browser))[0], /期中模板/);

  await clickWhenFree(browser, `${CARD}//button[@data-test="template-more"]`);
  await clickOn(browser, 'li', '设为默认模板');
  await waitForText(browser, '“期中模板”已设为默认模板。');
  await browser.waitUntil(async () => /默认/.test((await cardTexts(browser))[0]), { timeout: 5000 });
  console.log(`screenshot: ${await screenshot(browser, 'templates-default')}`);

  await press(browser, '系统设置', { within: '//nav[@aria-label="主导航"]' });
  await waitForText(browser, '默认试卷模板', { scope: 'main' });
  const chosen = await browser.execute(() => {
    const row = [...document.querySelectorAll('.setting-row')].find(
      (r) => r.querySelector('.setting-row__label')?.textContent === '默认试卷模板',
    );
    return row?.querySelector('.el-select__selected-item:not(.is-hidden)')?.textContent.trim();
  });
  assert.equal(chosen, '期中模板');
});

test('the paper layout offers the configured template and lays the page out with it', async () => {
  const { browser } = session;
  await press(browser, '选题组卷', { within: '//nav[@aria-label="主导航"]' });
  await typeInto(browser, 'input[data-test="paper-keyword"]', '排版题');
  await browser.keys('Enter');
  await clickWhenFree(browser, '//div[contains(concat(" ",normalize-space(@class)," ")," candidate ") and contains(.,"排版题")]//button');
  await waitForText(browser, '已加入当前试卷');
  await clickWhenFree(browser, '[data-action="enter-edit"]');
  await clickWhenFree(browser, '[data-action="open-layout"]');
  await waitForText(browser, '试卷排版与打印');
  await browser.waitUntil(
    () => browser.execute(() => !!document.querySelector('.paper-canvas__editor canvas') && !document.querySelector('[data-test="canvas-progress"]')),
    { timeout: 20000, interval: 100, timeoutMsg: 'the canvas was not laid out' },
  );
  // The default template is chosen for a paper without a preference.
  await browser.waitUntil(
    () => browser.execute(() => document.querySelector('[data-test="layout-template"]')?.textContent.includes('期中模板')),
    { timeout: 10000, interval: 100, timeoutMsg: 'the configured template was not chosen' },
  );
  await clickWhenFree(browser, '[data-test="layout-template"]');
  const offered = await browser.execute(() =>
    [...document.querySelectorAll('.el-select-dropdown__item')].filter((o) => o.offsetParent).map((o) => o.textContent.trim()),
  );
  assert.ok(offered.includes('不使用模板（标准 A4）'), offered.join(' | '));
  assert.ok(offered.some((label) => label.startsWith('期中模板')), offered.join(' | '));
  await browser.keys('Escape');
  console.log(`screenshot: ${await screenshot(browser, 'templates-paper-layout')}`);
});

test('deleting the template empties the list', async () => {
  const { browser } = session;
  await press(browser, '模板管理', { within: '//nav[@aria-label="主导航"]' });
  await waitForText(browser, '共 1 个模板', { scope: 'main' });
  await clickWhenFree(browser, `${CARD}//button[@data-test="template-more"]`);
  await clickOn(browser, 'li', '删除模板');
  assert.match(await messageBoxText(browser), /确定删除模板“期中模板”吗？/);
  await answerMessageBox(browser, '删除');
  await waitForText(browser, '模板已删除。');
  await waitForText(browser, '还没有模板');
  const listed = await invoke(browser, 'list_templates', {});
  assert.deepEqual(listed.ok, []);
  console.log(`screenshot: ${await screenshot(browser, 'templates-empty')}`);
});
