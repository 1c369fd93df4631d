// The memory of printing a 50-question paper in the real window under Xvfb: the web process's
// resident memory sampled while the pages are drawn at the print resolution and handed to the
// print frame (whose own print is replaced, so that no dialog waits). Reported, not checked.
// Usage: node print_memory.mjs PATH-TO-kevrano-desktop (under xvfb-run).
import { readdirSync, readFileSync } from 'node:fs';

import { firstPagination, reloadPage, seedPaper, withFirstSubject } from './papers.mjs';

// The web process of this session: the one whose environment carries its private HOME.
function webProcess(home) {
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess')) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) return pid;
    } catch {
      // Gone or not ours.
    }
  }
  throw new Error('the web process was not found');
}

const kib = (pid, field) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${field}:\\s+(\\d+)`))[1]);
const mib = (value) => `${Math.round(value / 1024)} MiB`;

await withFirstSubject(async (browser, subject, env) => {
  const title = await seedPaper(browser, subject, 50, 'paper_only');
  await reloadPage(browser);
  const laid = await firstPagination(browser, title);
  const pid = webProcess(env.HOME);
  const before = kib(pid, 'VmRSS');
  let peak = before;
  const sampler = setInterval(() => {
    peak = Math.max(peak, kib(pid, 'VmRSS'));
  }, 10);
  const printed = await browser.executeAsync((done) => {
    new MutationObserver((_, observer) => {
      const frame = document.querySelector('iframe[data-paper-canvas-print-frame]');
      if (!frame?.contentWindow) return;
      observer.disconnect();
      frame.contentWindow.print = () =>
        done({
          zoom: document.querySelector('[data-test="canvas-zoom"]').textContent.trim(),
          sizes: [...frame.contentDocument.querySelectorAll('img')].map((image) => `${image.naturalWidth}×${image.naturalHeight}`),
        });
    }).observe(document.body, { childList: true });
    document.querySelector('[data-action="canvas-print"]').click();
  });
  clearInterval(sampler);
  console.log(
    `printing ${title} (${laid.pages}, zoom ${printed.zoom}, ${printed.sizes.length} pages of ${printed.sizes[0]} px): ` +
      `web process ${mib(before)} before, peak ${mib(peak)} (+${mib(peak - before)})`,
  );
});
