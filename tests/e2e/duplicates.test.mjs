// Duplicate checking as a teacher uses it: the subject tree's menu opens the page, the figures and
// the two tabs show the groups, one question of an exact group is kept and the other recycled, a
// suspected pair is marked distinct, a question is looked at in the drawer, and a chapter that no
// longer exists is reported without a scan.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import {
  MESSAGE_BOX,
  createFirstSubject,
  finish,
  flowEnvironment,
  mainText,
  press,
  screenshot,
  startSmall,
  waitForOverlaysGone,
  waitForText,
} from "./ui.mjs";
import { invoke } from "./session.mjs";

const { root, env } = flowEnvironment();
let session = {};
let subject = null;

const slot = (text) => ({ schemaVersion: 1, html: text ? `<p>${text}</p>` : "", plainText: text });
const draft = (stem, chapterId) => ({
  type: "short_answer",
  stem: slot(stem),
  options: [],
  answer: slot("见教材第三节的推导过程"),
  explanation: slot(""),
  subjectId: subject.id,
  chapterId,
  tagIds: [],
});

before(async () => {
  session = await startSmall(env);
  const { browser } = session;
  subject = await createFirstSubject(browser);
  const chapterId = subject.chapters[0].id;
  for (const stem of [
    "函数的定义域是什么",
    "函数的定义域是什么",
    "已知函数f(x)等于x的平方加一，求f(2)的值并写出计算过程",
    "已知函数f(x)等于x的平方加一，求f(3)的值并写出计算过程",
    "三角形的内角和是多少度",
  ]) {
    const saved = await invoke(browser, "save_question", { draft: draft(stem, chapterId) });
    assert.ok(saved.ok, JSON.stringify(saved.err));
  }
  await browser.refresh();
  await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
  await waitForText(browser, "题库管理", { scope: "main" });
});

after(async () => {
  await finish(session, env, root);
});

const group = (kind) => `//article[contains(@class,"duplicate-group") and starts-with(@data-group-id,"${kind}:")]`;

async function confirmBox(browser, button) {
  const box = await browser.$(MESSAGE_BOX);
  await box.waitForDisplayed({ timeout: 5000 });
  await press(browser, button, { within: MESSAGE_BOX });
  await waitForOverlaysGone(browser);
}

test("the tree menu opens the scan of the subject with its figures and tabs", async () => {
  const { browser } = session;
  const row = await browser.$('//div[contains(@class,"tree-row--subject") and contains(normalize-space(),"数学")]');
  await row.waitForDisplayed({ timeout: 5000 });
  await row.click({ button: "right" });
  const item = await browser.$('//button[@role="menuitem" and contains(normalize-space(),"检查本学科重复题")]');
  await item.waitForClickable({ timeout: 5000 });
  await item.click();
  await waitForText(browser, "题目查重", { scope: "main .page-header" });
  await waitForText(browser, "完全重复（1）", { timeout: 10000 });
  await waitForText(browser, "疑似重复（1）");
  const figures = await browser.execute(() =>
    [...document.querySelectorAll(".duplicate-check__summary strong")].map((e) => e.textContent.trim()),
  );
  assert.deepEqual(figures, ["5", "5", "1", "1"]);
  assert.match(await mainText(browser), /检查范围：数学；/);
  await waitForText(browser, "内容指纹一致");
  console.log(`screenshot: ${await screenshot(browser, "duplicate-check")}`);
});

test("a question is looked at in the drawer", async () => {
  const { browser } = session;
  await press(browser, "查看内容", {
    within: `(${group("exact")}//div[contains(concat(" ", @class, " "), " duplicate-member ")])[1]`,
  });
  await waitForText(browser, "题目预览");
  await waitForText(browser, "见教材第三节的推导过程", { scope: ".question-preview" });
  await browser.keys("Escape");
  await waitForOverlaysGone(browser);
});

test("keeping one question of an exact group recycles the other", async () => {
  const { browser } = session;
  await press(browser, "保留所选题目，其余移入回收站", { within: group("exact") });
  const box = await browser.$(MESSAGE_BOX);
  await box.waitForDisplayed({ timeout: 5000 });
  assert.match(await box.getText(), /将其余 1 道题移入回收站，保留“函数的定义域是什么”。/);
  await confirmBox(browser, "移入回收站");
  await waitForText(browser, "已保留 1 道题，其余 1 道已移入回收站");
  await waitForText(browser, "完全重复（0）", { timeout: 10000 });
  await waitForText(browser, "相似度", { scope: "main" });
});

test("a suspected pair marked distinct disappears", async () => {
  const { browser } = session;
  await press(browser, "标记为非重复", { within: group("suspected") });
  await waitForText(browser, "已标记为非重复；其中任一题修改后会自动重新检查");
  await waitForText(browser, "疑似重复（0）", { timeout: 10000 });
});

test("a chapter that no longer exists is reported without a scan", async () => {
  const { browser } = session;
  const url = new URL(await browser.getUrl());
  url.pathname = "/duplicate-check";
  url.search = `?subjectId=${subject.id}&chapterId=0190a0b0-0000-7000-8000-000000000099`;
  await browser.url(url.toString());
  await waitForText(browser, "要检查的学科或章节已经不存在，请在左侧重新选择。", { timeout: 10000 });
  const disabled = await browser.execute(() =>
    [...document.querySelectorAll(".page-header button")].some((b) => b.textContent.includes("重新检查") && b.disabled),
  );
  assert.ok(disabled, "重新检查 is disabled");
});

test("two questions that differ only in a formula show their formulas", async () => {
  const { browser } = session;
  const chapterId = subject.chapters[0].id;
  for (const latex of ["f'(x)=2x+\\frac{1}{x^2}", "f'(x)=2x-\\frac{1}{x^2}"]) {
    const stem = {
      schemaVersion: 1,
      html: `<p>函数 f(x) 的导数为 <span class="math-node" data-latex="${latex}"></span>，则 f'(1) 等于</p>`,
      plainText: "函数 f(x) 的导数为 ，则 f'(1) 等于",
    };
    const saved = await invoke(browser, "save_question", { draft: { ...draft("", chapterId), stem } });
    assert.ok(saved.ok, JSON.stringify(saved.err));
  }
  const url = new URL(await browser.getUrl());
  url.search = `?subjectId=${subject.id}`;
  await browser.url(url.toString());
  await waitForText(browser, "疑似重复（1）", { timeout: 10000 });
  await waitForText(browser, "完全重复（0）");
  await browser.waitUntil(
    () => browser.execute(() => document.querySelectorAll(".duplicate-member__stem .katex").length === 2),
    { timeout: 5000, timeoutMsg: "the members' formulas were not drawn" },
  );
  const shown = await browser.execute(() =>
    [...document.querySelectorAll(".duplicate-member__stem")].map((stem) => ({
      latex: stem.querySelector(".math-node")?.getAttribute("data-latex"),
      text: stem.textContent.includes("则 f'(1) 等于"),
      oneLine: stem.getBoundingClientRect().height <= 1.7 * parseFloat(getComputedStyle(stem).fontSize),
    })),
  );
  assert.deepEqual(
    shown.map((row) => row.latex).sort(),
    ["f'(x)=2x+\\frac{1}{x^2}", "f'(x)=2x-\\frac{1}{x^2}"],
  );
  assert.ok(shown.every((row) => row.text && row.oneLine), JSON.stringify(shown));
  console.log(`screenshot: ${await screenshot(browser, "duplicate-check-formulas")}`);
});
