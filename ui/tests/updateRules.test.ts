import { describe, expect, it } from 'vitest';
import {
  INITIAL_UPDATE_PROGRESS,
  formatUpdateNotes,
  nextUpdateProgress,
  shouldPromptForUpdate,
  updateProgressText,
  type AppUpdateProgress,
} from '@/update/updateRules';

const NOW = 1_750_000_000_000;
const DAY = 86_400_000;
const record = (version: string, promptedAt: unknown) => JSON.stringify({ version, promptedAt });

describe('shouldPromptForUpdate', () => {
  it.each([
    ['no stored text', null, true],
    ['an empty text', '', true],
    ['text that is not JSON', '{version: 1.2', true],
    ['JSON that is not a record', '"0.1.78"', true],
    ['JSON null', 'null', true],
    ['another version', record('0.1.79', NOW - 1000), true],
    ['a promptedAt that is not a number', record('0.1.78', '1750000000000'), true],
    ['a promptedAt that is missing', JSON.stringify({ version: '0.1.78' }), true],
    ['the same version one millisecond short of a day', record('0.1.78', NOW - DAY + 1), false],
    ['the same version just now', record('0.1.78', NOW), false],
    ['the same version exactly a day ago', record('0.1.78', NOW - DAY), true],
    ['the same version two days ago', record('0.1.78', NOW - 2 * DAY), true],
    ['a promptedAt in the future', record('0.1.78', NOW + 1), true],
  ])('%s gives %s', (_name, stored, expected) => {
    expect(shouldPromptForUpdate(stored, '0.1.78', NOW)).toBe(expected);
  });
});

describe('formatUpdateNotes', () => {
  it.each([
    ['empty notes', '', ''],
    ['blank notes', ' \r\n\t ', ''],
    ['CR LF and lone CR line ends', '修复：\r\n- 导出\r- 导入\n- 备份', '修复：\n- 导出\n- 导入\n- 备份'],
    ['surrounding white space', '\n  新增题型管理  \n', '新增题型管理'],
    ['exactly 1200 characters', 'a'.repeat(1200), 'a'.repeat(1200)],
    ['1201 characters', 'a'.repeat(1201), `${'a'.repeat(1200)}…`],
    ['a cut that ends in white space', `${'a'.repeat(1195)}     bbbbbb`, `${'a'.repeat(1195)}…`],
    ['a cut counted in UTF-16 units', '😀'.repeat(601), `${'😀'.repeat(600)}…`],
  ])('%s', (_name, notes, expected) => {
    expect(formatUpdateNotes(notes)).toBe(expected);
  });
});

describe('update progress', () => {
  function fold(events: unknown[]): AppUpdateProgress {
    return events.reduce<AppUpdateProgress>(
      (progress, event) => nextUpdateProgress(progress, event),
      INITIAL_UPDATE_PROGRESS,
    );
  }

  it.each([
    ['a start with a size', [{ event: 'Started', data: { contentLength: 1000 } }], 'downloading', 0, 1000, 0],
    ['a start without a size', [{ event: 'Started', data: { contentLength: null } }], 'downloading', 0, null, null],
    ['a start with size 0', [{ event: 'Started', data: { contentLength: 0 } }], 'downloading', 0, 0, null],
    [
      'chunks of a known size',
      [
        { event: 'Started', data: { contentLength: 1000 } },
        { event: 'Progress', data: { chunkLength: 333 } },
        { event: 'Progress', data: { chunkLength: 2 } },
      ],
      'downloading',
      335,
      1000,
      34,
    ],
    [
      'chunks beyond the announced size',
      [
        { event: 'Started', data: { contentLength: 100 } },
        { event: 'Progress', data: { chunkLength: 80 } },
        { event: 'Progress', data: { chunkLength: 80 } },
      ],
      'downloading',
      160,
      100,
      100,
    ],
    [
      'chunks of an unknown size',
      [
        { event: 'Started', data: {} },
        { event: 'Progress', data: { chunkLength: 4096 } },
      ],
      'downloading',
      4096,
      null,
      null,
    ],
    [
      'the end of the download',
      [
        { event: 'Started', data: { contentLength: 10 } },
        { event: 'Progress', data: { chunkLength: 4 } },
        { event: 'Finished' },
      ],
      'installing',
      4,
      10,
      100,
    ],
    ['an unknown event', [{ event: 'Whatever' }], 'installing', 0, null, 100],
  ])('%s', (_name, events, phase, downloadedBytes, totalBytes, percent) => {
    expect(fold(events)).toEqual({ phase, downloadedBytes, totalBytes, percent });
  });

  it.each([
    [{ phase: 'installing', downloadedBytes: 5, totalBytes: 5, percent: 100 }, '下载完成，正在校验签名并启动安装…'],
    [{ phase: 'downloading', downloadedBytes: 5, totalBytes: null, percent: null }, '正在下载更新…'],
    [{ phase: 'downloading', downloadedBytes: 0, totalBytes: 10, percent: 0 }, '正在下载更新… 0%'],
    [{ phase: 'downloading', downloadedBytes: 4, totalBytes: 10, percent: 40 }, '正在下载更新… 40%'],
  ] as const)('shows %o as %s', (progress, text) => {
    expect(updateProgressText(progress)).toBe(text);
  });
});
