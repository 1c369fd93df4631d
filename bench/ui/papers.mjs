// What the window benches share: a paper of `count` copies of one question with a formula,
// stored through the core as the page would store it.
import { randomUUID } from 'node:crypto';

import { invoke } from '../../tests/e2e/session.mjs';
import { finish, flowEnvironment, openFromHistory, press, startSmall, storePaper, waitForText } from '../../tests/e2e/ui.mjs';

const slot = (text) => ({ schemaVersion: 1, html: `<p>${text}</p>`, plainText: text });

// The item's own formula: distinct for every position, so that no formula picture is drawn twice.
export function distinctFormula(position) {
  const a = (position % 9) + 2;
  const b = Math.floor(position / 9) + 1;
  return `\\frac{x^{${a}}+${b}}{${a + b}}-\\sqrt{${b}y}`;
}

function withFormula(snapshot, latex) {
  return {
    ...snapshot,
    stem: {
      ...snapshot.stem,
      html: `<p>已知 <span class="math-node" data-latex="${latex}" data-node-id="n1">${latex}</span>，求最小值。</p>`,
      plainText: `已知 \\(${latex}\\)，求最小值。`,
    },
  };
}

// `distinct`: every item its own formula (distinctFormula), else `count` copies of one question.
export async function seedPaper(browser, subject, count, exportContentMode = 'paper_answers_explanations', distinct = false) {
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
  const snapshot = distinct ? (position) => withFormula(saved.ok, distinctFormula(position)) : saved.ok;
  const title = `${count} 题${distinct ? '公式各不相同的' : ''}试卷`;
  const paper = await storePaper(browser, snapshot, count, { title, exportContentMode });
  return paper.title;
}

// Opens the stored paper from the history and lays it out: the time from pressing "排版与打印"
// until the canvas stands without its progress panel, and its page count; until the first frame
// that showed the progress panel; the longest stall meanwhile.
export async function firstPagination(browser, title) {
  // A long paper's history row can take a while to come.
  await openFromHistory(browser, title, { timeout: 60000 });
  // The edit list is let finish drawing first: ten frames in a row within 50 ms of each other.
  await browser.executeAsync((done) => {
    let last = performance.now();
    let calm = 0;
    const frame = (now) => {
      calm = now - last < 50 ? calm + 1 : 0;
      last = now;
      if (calm >= 10) done();
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  // A 50 ms timer on the page: its worst gap is the longest the window could not answer; the
  // progress texts are read as the panel shows them.
  await browser.execute(() => {
    const stall = { last: performance.now(), worst: 0, progress: [] };
    window.__stall = stall;
    window.__stallTimer = setInterval(() => {
      const now = performance.now();
      stall.worst = Math.max(stall.worst, now - stall.last);
      stall.last = now;
      const text = document.querySelector('[data-test="layout-opening"] p, [data-test="canvas-progress"] p')?.textContent.trim();
      if (text && stall.progress[stall.progress.length - 1] !== text) stall.progress.push(text);
    }, 50);
    // The first frame drawn with the progress panel showing text: a frame is drawn only once the
    // page lets go, so this is when the teacher first sees that something is happening.
    const painted = (time) => {
      const panel = document.querySelector('[data-test="layout-opening"] p, [data-test="canvas-progress"] p');
      if (panel?.textContent.trim()) stall.firstPaint = time;
      else if (!document.querySelector('.paper-canvas__editor canvas')) requestAnimationFrame(painted);
    };
    window.__layoutStarted = performance.now();
    requestAnimationFrame(painted);
    document.querySelector('[data-action="open-layout"]').click();
  });
  await browser.waitUntil(
    () =>
      browser.execute(
        () => !!document.querySelector('.paper-canvas__editor canvas') && !document.querySelector('[data-test="canvas-progress"]'),
      ),
    { timeout: 600000, interval: 20, timeoutMsg: 'the canvas was not laid out' },
  );
  // The timer keeps running a moment past the end, so that a stall right after it is counted too.
  await browser.executeAsync((done) => setTimeout(done, 300));
  return browser.execute(() => {
    clearInterval(window.__stallTimer);
    return {
      ms: Math.round(performance.now() - window.__layoutStarted - 300),
      pages: document.querySelector('[data-test="canvas-pages"]').textContent.trim(),
      worstStallMs: Math.round(window.__stall.worst),
      firstProgressMs: window.__stall.firstPaint === undefined ? null : Math.round(window.__stall.firstPaint - window.__layoutStarted),
      progress: window.__stall.progress,
    };
  });
}

// Runs `bench(browser, subject)` in a fresh window whose bank holds one subject, then closes it.
export async function withFirstSubject(bench) {
  const { root, env } = flowEnvironment();
  const session = await startSmall(env);
  try {
    const { browser } = session;
    await browser.$('input[placeholder="请输入第一个学科名称"]').then((input) => input.setValue('数学'));
    await press(browser, '创建并进入题库');
    await waitForText(browser, '首个学科已创建');
    const subject = (await invoke(browser, 'app_initialize', {})).ok.subjects[0];
    await bench(browser, subject, env);
  } finally {
    await finish(session, env, root);
  }
}

// The page read anew, as a teacher's next start would show the stored papers.
export async function reloadPage(browser) {
  await browser.refresh();
  await browser.waitUntil(() => browser.execute(() => !!window.__KEVRANO__), { timeout: 10000 });
}
