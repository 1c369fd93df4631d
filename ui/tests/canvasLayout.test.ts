// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  applyPaperSize,
  canvasDiagnostic,
  countCharacters,
  estimatedPages,
  findFormula,
  fitScale,
  insertedImageSize,
  pageControlsFromOptions,
  paginationText,
  restoredOptions,
} from '@/views/papers/layout/canvasRules';
import {
  PRINT_FRAME_ATTRIBUTE,
  printPages,
  printPaperSizeMm,
  printPixelRatio,
  printStyle,
} from '@/views/papers/layout/printPages';
import type { CanvasDocument } from '@/views/papers/layout/paperDocument';

const reference = {
  kind: 'paper-formula',
  paperItemId: 'i1',
  contentSlot: 'option',
  optionId: 'o1',
  ordinal: 1,
} as const;

describe('layout editor rules', () => {
  // The one-piece pagination cannot tell its share, so it tells its expected duration instead.
  it("tells the pagination's duration from the pages the document will fill", () => {
    const line = (text: string) => [{ value: text }, { value: '\n' }];
    const lines = (count: number) => ({ main: Array.from({ length: count }, () => line('题')).flat() });
    // A4 with 72 px margins: 979 px of text height, 24 px lines of 16 px text.
    expect(estimatedPages(lines(40), {})).toBe(1);
    expect(estimatedPages(lines(41), {})).toBe(2);
    expect(estimatedPages(lines(41), { height: 2000 })).toBe(1);
    // 650 px of text width holds 40 characters of 16 px a line: 81 wrap onto three lines.
    expect(estimatedPages({ main: Array.from({ length: 40 }, () => line('字'.repeat(81))).flat() }, {})).toBe(3);
    const formula = { value: 'x', type: 'latex', width: 20, height: 400 };
    expect(estimatedPages({ main: [formula, { value: '\n' }, formula, { value: '\n' }, formula] }, {})).toBe(2);
    expect(estimatedPages({ main: [] }, {})).toBe(1);
    expect([1, 150, 151, 234].map(paginationText)).toEqual([
      '正在排版，约需 1 秒',
      '正在排版，约需 1 秒',
      '正在排版，约需 2 秒',
      '正在排版，约需 2 秒',
    ]);
  });

  it('applies paper sizes within 90 to 600 mm, landscape with the long side as width', () => {
    expect(applyPaperSize(600, 90)).toEqual({
      pageSetup: { widthMm: 600, heightMm: 90 },
      width: 340,
      height: 2268,
      horizontal: true,
    });
    expect(applyPaperSize(148, 210)).toMatchObject({ width: 559, height: 794, horizontal: false });
    for (const [reason, width, height] of [
      ['below 90', 89.9, 200],
      ['above 600', 210, 600.1],
      ['not a number', Number.NaN, 200],
    ] as const) {
      expect(() => applyPaperSize(width, height), reason).toThrow('纸张宽度和高度必须在 90～600 毫米之间。');
    }
    expect(pageControlsFromOptions({ width: 559, height: 794, paperDirection: 'horizontal' })).toEqual({
      preset: 'a5',
      landscape: true,
      widthMm: 210.1,
      heightMm: 147.9,
    });
    expect(pageControlsFromOptions({ width: 600, height: 900 }).preset).toBe('custom');
  });

  it('fits the page in steps of 5 %, within 40 % and 200 % (50 % for a large paper)', () => {
    const a4 = { width: 794, height: 1123, horizontal: false };
    const cases = [
      ['page: the height limits', { width: 1000, height: 600 }, a4, 'page', false, 0.5],
      ['width: only the width counts, rounded down', { width: 1000, height: 600 }, a4, 'width', false, 1.15],
      ['a large paper stays at half size', { width: 1000, height: 600 }, a4, 'width', true, 0.5],
      ['never below 40 %', { width: 100, height: 100 }, a4, 'page', false, 0.4],
      ['never above 200 %', { width: 5000, height: 5000 }, a4, 'page', false, 2],
      [
        'a landscape page swaps its sides',
        { width: 1171, height: 1000 },
        { ...a4, horizontal: true },
        'width',
        false,
        1,
      ],
    ] as const;
    for (const [reason, area, page, mode, large, scale] of cases) {
      expect(fitScale(area, page, mode, large), reason).toBe(scale);
    }
  });

  it('finds a formula by its reference, as LaTeX or as its picture', () => {
    const document: CanvasDocument = {
      main: [
        { value: '设 a', size: 20 },
        { value: 'data:image/svg+xml,', type: 'image', id: 'f1', width: 100, height: 40, extension: reference },
        { value: 'y', type: 'latex', extension: { ...reference, ordinal: 2 } },
      ],
      footer: [{ value: '第 1 页' }],
    };
    expect(findFormula(document, { ...reference, sourceLatex: 'other' })).toBe(document.main[1]);
    expect(findFormula(document, { ...reference, ordinal: 2 })).toBe(document.main[2]);
    expect(findFormula(document, { ...reference, optionId: null })).toBeNull();
    expect(countCharacters(document)).toBe(5);
  });

  it('names the failure of an editor that cannot be created', () => {
    const named = (name: string, message: string) => Object.assign(new Error(message), { name });
    expect(canvasDiagnostic(named('SecurityError', 'worker\n  blocked'))).toBe(
      'CANVAS_WORKER_BLOCKED · SecurityError: worker blocked',
    );
    expect(canvasDiagnostic(named('DataCloneError', 'x'))).toMatch(/^CANVAS_DATA_CLONE_FAILED · /);
    expect(canvasDiagnostic(new TypeError('a'.repeat(300))).length).toBe('CANVAS_INIT_FAILED · '.length + 240);
  });

  it('restores stored options, except the page a template dictates', () => {
    const made = { width: 794, margins: [96, 120, 96, 120], defaultSize: 16 };
    const stored = { width: 559, margins: [1, 1, 1, 1], defaultSize: 14, locale: 'en' };
    expect(restoredOptions(made, stored, false)).toEqual({ ...stored, locale: 'zhCN' });
    expect(restoredOptions(made, stored, true)).toEqual({ ...made, defaultSize: 14, locale: 'zhCN' });
    expect(insertedImageSize(960, 40)).toEqual({ width: 480, height: 32 });
    expect(insertedImageSize(null, null)).toEqual({ width: 240, height: 160 });
  });
});

describe('printing', () => {
  afterEach(() => document.querySelectorAll(`[${PRINT_FRAME_ATTRIBUTE}]`).forEach((frame) => frame.remove()));

  it('prints on the paper size of the pages', () => {
    const cases = [
      ['A4 landscape', { width: 794, height: 1123, paperDirection: 'horizontal' }, { widthMm: 297, heightMm: 210 }],
      ['A5 within 2 px', { width: 566, height: 795 }, { widthMm: 148, heightMm: 210 }],
      ['A3', { width: 1125, height: 1593 }, { widthMm: 297, heightMm: 420 }],
      ['any other size in mm', { width: 960, height: 960 }, { widthMm: 254, heightMm: 254 }],
    ] as const;
    for (const [reason, options, size] of cases) expect(printPaperSizeMm(options), reason).toEqual(size);
    expect(printStyle(297, 210)).toContain('@page { size: 297mm 210mm; margin: 0; }');
    // A block as high as the sheet spills over its rounded height onto a second, blank sheet; a
    // tall narrow sheet spills more. The picture keeps the sheet's size and loses a bottom sliver.
    const blocks = [
      [297, 210, 'width: 297mm; height: calc(210mm - 2px);', 'width: 297mm; height: 210mm;'],
      [210, 297, 'width: 210mm; height: calc(297mm - 3px);', 'width: 210mm; height: 297mm;'],
      [90, 600, 'width: 90mm; height: calc(600mm - 8px);', 'width: 90mm; height: 600mm;'],
    ] as const;
    for (const [width, height, block, picture] of blocks) {
      expect(printStyle(width, height)).toContain(`.print-page { ${block}`);
      expect(printStyle(width, height)).toContain(`.print-page img { display: block; ${picture}`);
    }
  });

  it('draws an A4 page at 300 dpi or more whatever the zoom', () => {
    for (const zoom of [0.4, 0.5, 1, 1.35, 2, Number.NaN]) {
      const scale = Number.isFinite(zoom) ? zoom : 1;
      const ratio = printPixelRatio({ width: 794, height: 1123, scale: zoom });
      // The editor sizes its page canvases as the zoomed page cut to whole pixels, times the ratio, cut again.
      const drawn = (side: number) => Math.floor(Math.floor(side * scale) * ratio);
      expect(drawn(794), `zoom ${zoom}`).toBeGreaterThanOrEqual(2480);
      expect(drawn(1123), `zoom ${zoom}`).toBeGreaterThanOrEqual(3508);
      // And not much more: memory grows with the square.
      expect(drawn(794) * drawn(1123), `zoom ${zoom}`).toBeLessThan(2480 * 3508 * 1.02);
    }
  });

  it('refuses nothing to print and a bad size, then prints one picture per page', async () => {
    await expect(printPages([], 210, 297)).rejects.toThrow('没有可打印的试卷页面');
    await expect(printPages(['data:,'], 0, 297)).rejects.toThrow('打印纸张尺寸无效');
    await expect(printPages(['data:,'], 210, Number.POSITIVE_INFINITY)).rejects.toThrow('打印纸张尺寸无效');
    const printed = vi.fn();
    const observer = new MutationObserver(() => {
      const frame = document.querySelector<HTMLIFrameElement>(`iframe[${PRINT_FRAME_ATTRIBUTE}]`);
      if (frame?.contentWindow) frame.contentWindow.print = () => printed(frame.contentDocument!.body.innerHTML);
    });
    observer.observe(document.body, { childList: true });
    const waited: string[] = [];
    const sheets: number[][] = [];
    await printPages(
      ['data:image/png;base64,AA', 'data:image/png;base64,BB'],
      210,
      297,
      async (image) => void waited.push(image.alt),
      async (width, height) => void sheets.push([width, height]),
    );
    expect(waited).toEqual(['试卷第 1 页', '试卷第 2 页']);
    // The window is told the sheet before the print starts.
    expect(sheets).toEqual([[210, 297]]);
    observer.disconnect();
    expect(printed).toHaveBeenCalledTimes(1);
    const body = printed.mock.calls[0][0] as string;
    expect(body.match(/<img/g)).toHaveLength(2);
    expect(body).toContain('试卷第 2 页');
    expect(document.querySelectorAll(`iframe[${PRINT_FRAME_ATTRIBUTE}]`)).toHaveLength(1);
  });
});
