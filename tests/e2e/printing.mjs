// The paper canvas's print as the window tests read it: the pages handed to the print frame, and
// that frame printed to PDF by the window's own print handling.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { desktop } from './session.mjs';
import { clickWhenFree } from './ui.mjs';

// Prints through the frame with its own print replaced, so that the pages it was given can be read.
export async function printedPages(browser) {
  await browser.execute(() => {
    window.__printed = null;
    new MutationObserver((_, observer) => {
      const frame = document.querySelector('iframe[data-paper-canvas-print-frame]');
      if (!frame?.contentWindow) return;
      observer.disconnect();
      frame.contentWindow.print = () => {
        const doc = frame.contentDocument;
        const sizes = [...doc.querySelectorAll('img')].map((image) => [image.naturalWidth, image.naturalHeight]);
        window.__printed = { style: doc.querySelector('style').textContent, sizes, document: doc.documentElement.outerHTML };
      };
    }).observe(document.body, { childList: true });
  });
  await clickWhenFree(browser, '[data-action="canvas-print"]');
  // Drawing every page at 300 dpi takes long on a busy machine.
  await browser.waitUntil(() => browser.execute(() => window.__printed !== null), { timeout: 90000, timeoutMsg: 'nothing was printed' });
  return browser.execute(() => window.__printed);
}

// The automation that drives the window switches the page's print off, so the document the
// frame was to print is printed by the window's print handling in a window of its own
// (kevrano_print_check: a hidden frame, WebKit's print of that frame on the page's sheet, GTK's
// print dialog and its PDF output): the PDF, its sheets, and how densely each page lies on its sheet.
export function printedPdf(printed, root) {
  const printFile = path.join(root, 'printed.pdf');
  const [, widthMm, heightMm] = /@page \{ size: ([\d.]+)mm ([\d.]+)mm;/.exec(printed.style);
  const frame = path.join(root, 'print-frame.html');
  writeFileSync(frame, printed.document);
  rmSync(printFile, { force: true });
  const checker = path.join(path.dirname(desktop), 'kevrano_print_check');
  const run = spawnSync(checker, [frame, widthMm, heightMm, printFile], { encoding: 'utf8', timeout: 150000 });
  assert.equal(run.status, 0, `${checker}: ${run.stderr}`);
  const info = execFileSync('pdfinfo', [printFile], { encoding: 'utf8' });
  const [, width, height] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info);
  const images = execFileSync('pdfimages', ['-list', printFile], { encoding: 'utf8' }).trim().split('\n').slice(2);
  return {
    file: printFile,
    sheets: Number(/Pages:\s+(\d+)/.exec(info)[1]),
    sheetMm: [Number(width), Number(height)].map((pts) => Math.round((pts * 25.4) / 72)),
    ppi: images.map((line) => Number(line.trim().split(/\s+/)[12])),
  };
}

