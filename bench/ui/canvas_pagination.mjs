// The first pagination of the layout canvas in the real window under Xvfb, for papers of 100 and
// of 1,000 items: from pressing "排版与打印" until the canvas stands without its progress panel.
// Reported, not checked. Usage: node canvas_pagination.mjs PATH-TO-kevrano-desktop (under xvfb-run).
import { randomUUID } from 'node:crypto';

import { invoke } from '../../tests/e2e/session.mjs';
import { finish, flowEnvironment, press, startSmall, waitForText } from '../../tests/e2e/ui.mjs';

const slot = (text) => ({ schemaVersion: 1, html: `<p>${text}</p>`, plainText: text });

async function seedPaper(browser, subject, count) {
  const saved = await invoke(browser, 'save_question', {
    draft: {
      type: 'single_choice',
      stem: {
        schemaVersion: 1,
        html: '<p>已知 <span class="math-node" data-latex="x^2+1" data-node-id="n1">x^2+1</span>，求最小值。</p>',
        plainText: '已知 \\(x^2+1\\)，求最小值。',
      },
      options: ['甲', '乙', '丙', '丁'].map((text, position) => ({ id: randomUUID(), position, content: slot(text) })),
      answer: slot('甲'),
      explanation: slot('因为平方非负。'),
      subjectId: subject.id,
      chapterId: subject.chapters[0].id,
      tagIds: [],
    },
  });
  if (!saved.ok) throw new Error(JSON.stringify(saved.err));
  const now = Date.now();
  const paper = {
    id: randomUUID(),
    title: `${count} 题试卷`,
    compositionMode: 'manual',
    generationConfig: null,
    status: 'draft',
    items: Array.from({ length: count }, (_, position) => ({
      id: randomUUID(),
      sourceQuestionId: null,
      position,
      snapshot: saved.ok,
    })),
    exportContentMode: 'paper_answers_explanations',
    subjectSummaryText: '',
    preferredTemplateId: null,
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
  return paper.title;
}

async function firstPagination(browser, title) {
  await press(browser, '历史试卷', { within: '//nav[@aria-label="主导航"]' });
  await waitForText(browser, title, { scope: '.history__table' });
  await browser.$(`//tr[.//button[normalize-space()="${title}"]]//button[normalize-space()="继续编辑"]`).then((b) => b.click());
  await waitForText(browser, '长按题目的编号或内容区域约 0.4 秒并拖动', { timeout: 30000 });
  await browser.execute(() => {
    window.__layoutStarted = performance.now();
    document.querySelector('[data-action="open-layout"]').click();
  });
  await browser.waitUntil(
    () =>
      browser.execute(
        () => !!document.querySelector('.paper-canvas__editor canvas') && !document.querySelector('[data-test="canvas-progress"]'),
      ),
    { timeout: 600000, interval: 20, timeoutMsg: 'the canvas was not laid out' },
  );
  return browser.execute(() => ({
    ms: Math.round(performance.now() - window.__layoutStarted),
    pages: document.querySelector('[data-test="canvas-pages"]').textContent.trim(),
  }));
}

const { root, env } = flowEnvironment();
const session = await startSmall(env);
try {
  const { browser } = session;
  await browser.$('input[placeholder="请输入第一个学科名称"]').then((input) => input.setValue('数学'));
  await press(browser, '创建并进入题库');
  await waitForText(browser, '首个学科已创建');
  const subject = (await invoke(browser, 'app_initialize', {})).ok.subjects[0];
  const titles = [];
  for (const count of [100, 1000]) titles.push([count, await seedPaper(browser, subject, count)]);
  await browser.refresh();
  await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
  for (const [count, title] of titles) {
    const result = await firstPagination(browser, title);
    console.log(`first canvas pagination, ${count} items: ${result.ms} ms (${result.pages})`);
  }
} finally {
  await finish(session, env, root);
}
