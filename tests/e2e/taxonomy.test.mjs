// Subjects, chapters and question types as a teacher maintains them: created through the name
// prompts, renamed, reordered by dragging, deleted after the confirmation; a question type added
// and disabled. The stored state is read back after a reload of the page.
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { after, before, test } from 'node:test';

import {
  MESSAGE_BOX,
  answerMessageBox,
  assertNothingOverflows,
  clickOn,
  createFirstSubject,
  drag,
  finish,
  flowEnvironment,
  messageBoxText,
  press,
  screenshot,
  startSmall,
  typeInto,
  waitForOverlaysGone,
  waitForText,
} from './ui.mjs';

const { root, env } = flowEnvironment();
let session = {};

// What the taxonomy page and the subject tree beside it show.
function shown(browser) {
  return browser.execute(() => {
    const texts = (selector) => [...document.querySelectorAll(selector)].map((element) => element.textContent.trim());
    return {
      subjects: texts('.subject-row .subject-row__name'),
      selected: texts('.subject-row.is-active .subject-row__name')[0] ?? null,
      chapters: texts('.chapter-table__body-row .chapter-table__name'),
      tree: texts('.subject-tree .tree-row--subject .tree-row__select'),
    };
  });
}

// Waits until `part` of what is shown equals `expected`, then compares for a readable failure.
async function expectShown(browser, part, expected) {
  await browser.waitUntil(async () => isDeepStrictEqual((await shown(browser))[part], expected), { timeout: 3000, interval: 50 }).catch(() => {});
  assert.deepEqual((await shown(browser))[part], expected, part);
}

const subjectRow = (name) => `//li[contains(@class,"subject-row")][.//span[@class="subject-row__name" and normalize-space()="${name}"]]`;
const chapterRow = (name) =>
  `//div[contains(@class,"chapter-table__body-row")][.//span[contains(@class,"chapter-table__name") and normalize-space()="${name}"]]`;

async function addChapter(browser, name) {
  await press(browser, '新增章节', { within: '//header' });
  await answerMessageBox(browser, '保存', name);
}

async function openSubjectMenu(browser, subject, item) {
  await (await browser.$(`${subjectRow(subject)}//button[@aria-label="更多操作"]`)).click();
  await clickOn(browser, 'li', item);
}

async function reloadAt(browser, heading) {
  await browser.refresh();
  await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
  await waitForText(browser, heading, { scope: 'main' });
}

before(async () => {
  session = await startSmall(env);
  const { browser } = session;
  await createFirstSubject(browser, '语文');
  await press(browser, '题库管理', { within: '//nav[@aria-label="主导航"]' });
  await (await browser.$('a[aria-label="管理学科与章节"]')).click();
  await waitForText(browser, '学科与章节', { scope: 'main .page-header' });
});

after(async () => {
  await finish(session, env, root);
});

test('a subject and its chapters are created through the name prompts', async () => {
  const { browser } = session;
  assert.deepEqual(await shown(browser), { subjects: ['语文'], selected: '语文', chapters: ['未分类'], tree: ['语文'] });

  await (await browser.$('button[aria-label="新增学科"]')).click();
  assert.match(await messageBoxText(browser), /^新增学科名称将显示在题库筛选和题目录入页面中。/);
  await answerMessageBox(browser, '保存', '物理');
  await waitForText(browser, '已新增学科“物理”');
  await expectShown(browser, 'subjects', ['语文', '物理']);
  await expectShown(browser, 'selected', '物理');
  await waitForText(browser, '“物理”还没有章节', { scope: 'main' });

  await addChapter(browser, '力学');
  await waitForText(browser, '已新增章节“力学”');
  await addChapter(browser, '电磁学');
  await waitForText(browser, '已新增章节“电磁学”');
  await expectShown(browser, 'chapters', ['力学', '电磁学']);
  await waitForText(browser, '2 个章节 · 0 道题', { scope: 'main' });

  // A name the subject already has is refused before anything is sent.
  await addChapter(browser, ' 力学 ');
  await waitForText(browser, '这个学科中已经存在同名章节');
  await expectShown(browser, 'chapters', ['力学', '电磁学']);

  await assertNothingOverflows(browser);
  console.log(`screenshot: ${await screenshot(browser, 'taxonomy')}`);
});

test('a chapter and a subject are renamed', async () => {
  const { browser } = session;
  await press(browser, '编辑', { within: chapterRow('力学') });
  await messageBoxText(browser);
  assert.equal(await (await browser.$(`${MESSAGE_BOX}//input`)).getValue(), '力学', 'the prompt starts with the current name');
  console.log(`screenshot: ${await screenshot(browser, 'taxonomy-rename')}`);
  await answerMessageBox(browser, '保存', '经典力学');
  await waitForText(browser, '章节名称已更新');
  await expectShown(browser, 'chapters', ['经典力学', '电磁学']);

  await press(browser, '编辑学科', { within: '//header' });
  await answerMessageBox(browser, '保存', '大学物理');
  await waitForText(browser, '学科名称已更新');
  await expectShown(browser, 'subjects', ['语文', '大学物理']);
  await expectShown(browser, 'tree', ['语文', '大学物理']);
  assert.equal(await browser.execute(() => document.querySelector('.panel-head--chapters h2')?.textContent.trim()), '大学物理');
});

test('dragging by the handle reorders chapters and subjects, and the order is kept', async () => {
  const { browser } = session;
  const chapterHandles = await browser.$$('.chapter-table__body-row .drag-handle');
  const chapterRows = await browser.$$('.chapter-table__body-row');
  await drag(browser, chapterHandles[1], chapterRows[0]);
  await waitForText(browser, '章节顺序已保存');
  await expectShown(browser, 'chapters', ['电磁学', '经典力学']);

  const subjectHandles = await browser.$$('.subject-row .drag-handle');
  const subjectRows = await browser.$$('.subject-row');
  await drag(browser, subjectHandles[1], subjectRows[0]);
  await waitForText(browser, '学科顺序已保存');
  await expectShown(browser, 'subjects', ['大学物理', '语文']);
  await expectShown(browser, 'tree', ['大学物理', '语文']);

  await reloadAt(browser, '学科与章节');
  assert.deepEqual(await shown(browser), {
    subjects: ['大学物理', '语文'],
    selected: '大学物理',
    chapters: ['电磁学', '经典力学'],
    tree: ['大学物理', '语文'],
  });
});

test('deleting asks first: cancel keeps the item, 删除 removes it', async () => {
  const { browser } = session;
  await press(browser, '删除', { within: chapterRow('经典力学') });
  assert.match(await messageBoxText(browser), /确定删除章节“经典力学”吗？/);
  console.log(`screenshot: ${await screenshot(browser, 'taxonomy-delete')}`);
  await answerMessageBox(browser, '取消');
  await expectShown(browser, 'chapters', ['电磁学', '经典力学']);

  await press(browser, '删除', { within: chapterRow('经典力学') });
  await answerMessageBox(browser, '删除');
  await waitForText(browser, '章节已删除');
  await expectShown(browser, 'chapters', ['电磁学']);

  // A subject that still has chapters is not deleted; the reason is shown instead.
  await openSubjectMenu(browser, '语文', '删除学科');
  assert.match(await messageBoxText(browser), /“语文”下还有 1 个章节、0 道题。请先移动或删除关联内容。/);
  await answerMessageBox(browser, '知道了');

  await (await browser.$('button[aria-label="新增学科"]')).click();
  await answerMessageBox(browser, '保存', '临时学科');
  await waitForText(browser, '已新增学科“临时学科”');
  await openSubjectMenu(browser, '临时学科', '删除学科');
  assert.match(await messageBoxText(browser), /确定删除学科“临时学科”吗？/);
  await answerMessageBox(browser, '删除');
  await waitForText(browser, '学科已删除');
  await expectShown(browser, 'subjects', ['大学物理', '语文']);

  await reloadAt(browser, '学科与章节');
  assert.deepEqual(await shown(browser), {
    subjects: ['大学物理', '语文'],
    selected: '大学物理',
    chapters: ['电磁学'],
    tree: ['大学物理', '语文'],
  });
});

// The rows of the question-type table: name, structure, aliases, built-in mark, switch state.
function typeRows(browser) {
  return browser.execute(() =>
    [...document.querySelectorAll('.question-types-view .el-table__body-wrapper tr.el-table__row')].map((row) => ({
      name: row.querySelector('.type-name__text')?.textContent.trim(),
      behavior: row.cells[2]?.textContent.trim(),
      aliases: [...row.querySelectorAll('.type-aliases .el-tag')].map((tag) => tag.textContent.trim()),
      builtin: !!row.querySelector('.type-name .el-tag'),
      enabled: row.querySelector('.el-switch')?.classList.contains('is-checked'),
    })),
  );
}

test('a question type is added and then disabled', async () => {
  const { browser } = session;
  await clickOn(browser, 'a', '题型管理');
  await waitForText(browser, '维护录题、导入和组卷时可选的题型', { scope: 'main' });
  const builtins = await typeRows(browser);
  assert.deepEqual(
    builtins.map((row) => [row.name, row.builtin, row.enabled]),
    [
      ['单选题', true, true],
      ['多选题', true, true],
      ['填空题', true, true],
      ['判断题', true, true],
      ['简答题', true, true],
    ],
  );

  await press(browser, '添加题型');
  await typeInto(browser, 'input[placeholder="例如：名词解释题、计算题"]', '名词解释题');
  await typeInto(browser, '.el-dialog textarea', '名词解释，术语解释');
  console.log(`screenshot: ${await screenshot(browser, 'question-type-dialog')}`);
  await press(browser, '保存', { within: '//div[contains(@class,"el-dialog")]' });
  await waitForText(browser, '新题型已创建');
  await waitForOverlaysGone(browser);
  const added = () => typeRows(browser).then((rows) => rows.find((row) => row.name === '名词解释题'));
  assert.deepEqual(await added(), {
    name: '名词解释题',
    behavior: '开放作答结构',
    aliases: ['名词解释', '术语解释'],
    builtin: false,
    enabled: true,
  });

  await (await browser.$('//tr[.//span[@class="type-name__text" and text()="名词解释题"]]//div[contains(@class,"el-switch")]')).click();
  await waitForText(browser, '题型已停用，已有题目仍会保留');
  assert.equal((await added()).enabled, false);
  await browser.execute(() => document.querySelector('.question-types-view .el-table__body-wrapper tr.el-table__row:last-child')?.scrollIntoView());
  await assertNothingOverflows(browser);
  console.log(`screenshot: ${await screenshot(browser, 'question-types')}`);

  await reloadAt(browser, '题型管理');
  await browser.waitUntil(async () => (await added()) !== undefined, { timeout: 5000, timeoutMsg: 'the added type is gone' });
  assert.equal((await added()).enabled, false, 'still disabled after a reload');
  assert.equal((await typeRows(browser)).length, 6);
});
