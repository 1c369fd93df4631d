// The paper canvas's print as the window tests read it: the pages handed to the print frame, and
// that frame printed to PDF by the window's own print handling.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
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


// Where the ink of a page lies: a grid of 30 × 30 cells over the page, each holding whether dark
// pixels cover a noticeable part of it, so that a sheet and the page picture it was printed from
// compare whatever their resolutions.
const INK_COLUMNS = 30;
const DARK = 160;
const INKED_SHARE = 0.002;

function inkGrid(width, height, darkAt) {
  const rows = INK_COLUMNS;
  const counts = new Array(INK_COLUMNS * rows).fill(0);
  for (let y = 0; y < height; y += 1) {
    const row = Math.min(rows - 1, Math.floor((y * rows) / height));
    for (let x = 0; x < width; x += 1) if (darkAt(x, y)) counts[row * INK_COLUMNS + Math.floor((x * INK_COLUMNS) / width)] += 1;
  }
  const cell = (width * height) / counts.length;
  return { width, height, rows, inked: counts.map((count) => count / cell >= INKED_SHARE) };
}

// The ink of each page picture the print frame was given, read in the window while the frame stands.
export async function pictureInk(browser) {
  const pictures = await browser.executeAsync(async (dark, done) => {
    const frame = document.querySelector('iframe[data-paper-canvas-print-frame]');
    const found = [];
    for (const image of frame.contentDocument.images) {
      await image.decode().catch(() => {});
      const width = image.naturalWidth;
      const height = image.naturalHeight;
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.fillStyle = '#fff';
      context.fillRect(0, 0, width, height);
      context.drawImage(image, 0, 0);
      const { data } = context.getImageData(0, 0, width, height);
      // One bit per pixel goes back: a picture at 300 dpi is too large to hand over whole.
      const bits = new Uint8Array(Math.ceil((width * height) / 8));
      for (let i = 0; i < width * height; i += 1) {
        if (data[4 * i] * 0.299 + data[4 * i + 1] * 0.587 + data[4 * i + 2] * 0.114 < dark) bits[i >> 3] |= 1 << (i & 7);
      }
      let text = '';
      for (let i = 0; i < bits.length; i += 0x8000) text += String.fromCharCode(...bits.subarray(i, i + 0x8000));
      found.push({ width, height, bits: btoa(text) });
    }
    done(found);
  }, DARK);
  return pictures.map(({ width, height, bits }) => {
    const set = Buffer.from(bits, 'base64');
    return inkGrid(width, height, (x, y) => {
      const i = y * width + x;
      return (set[i >> 3] >> (i & 7)) & 1;
    });
  });
}

// The ink of every sheet of a printed PDF, the sheets drawn at 100 dpi in grey.
export function sheetInk(pdf) {
  const prefix = `${pdf}-sheet`;
  execFileSync('pdftoppm', ['-r', '100', '-gray', pdf, prefix]);
  const folder = path.dirname(pdf);
  const sheets = readdirSync(folder)
    .filter((name) => name.startsWith(path.basename(prefix)) && name.endsWith('.pgm'))
    .sort((a, b) => Number(/-(\d+)\.pgm$/.exec(a)[1]) - Number(/-(\d+)\.pgm$/.exec(b)[1]));
  return sheets.map((name) => {
    const file = path.join(folder, name);
    const pgm = readFileSync(file);
    rmSync(file);
    const [header, width, height] = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 40).toString('latin1'));
    const gray = pgm.subarray(header.length);
    return inkGrid(Number(width), Number(height), (x, y) => gray[y * Number(width) + x] < DARK);
  });
}

// The cells where two grids of one page disagree: a few at the edges of strokes, else a fault.
export function inkDifference(a, b) {
  if (a.rows !== b.rows || a.inked.length !== b.inked.length) return Number.POSITIVE_INFINITY;
  return a.inked.filter((inked, cell) => inked !== b.inked[cell]).length;
}

export const inkedCells = (grid) => grid.inked.filter(Boolean).length;
