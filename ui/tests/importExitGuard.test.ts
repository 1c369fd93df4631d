import { describe, expect, it, vi } from 'vitest';
import {
  CHECKING_DRAFT_REFUSAL,
  EXIT_TEXTS,
  guardExit,
  holdsBackUnload,
  type PageActivity,
  type PageExit,
  type PageExitCalls,
} from '@/views/wordImport/exitGuard';

function calls(activity: PageActivity, unsaved: boolean, answers: { agree?: boolean; saved?: boolean } = {}) {
  const log: string[] = [];
  const double: PageExitCalls = {
    state: () => ({ activity, unsaved }),
    ask: vi.fn(async (question) => {
      log.push(`ask:${question.title}:${question.message}:${question.confirmText}/${question.cancelText}`);
      return answers.agree ?? true;
    }),
    warn: (text) => void log.push(`warn:${text}`),
    save: vi.fn(async () => {
      log.push('save');
      return answers.saved ?? true;
    }),
  };
  return { double, log };
}

describe('leaving the review page and closing the window', () => {
  it.each<[string, PageExit, PageActivity, boolean, boolean, string[]]>([
    ['leaves a saved page at once', 'leave', null, false, true, []],
    ['closes a saved page at once', 'close', null, false, true, []],
    [
      'holds leaving back while the draft is checked',
      'leave',
      'checking-draft',
      false,
      false,
      [`warn:${CHECKING_DRAFT_REFUSAL}`],
    ],
    ['lets the window close while the draft is checked', 'close', 'checking-draft', false, true, []],
    ['holds leaving back while importing', 'leave', 'importing', true, false, [`warn:${EXIT_TEXTS.leave.importing}`]],
    [
      'holds closing back while importing',
      'close',
      'importing',
      true,
      false,
      ['warn:正在写入题库，请等待本次导入结束后再关闭软件。'],
    ],
    [
      'says so when leaving meets a save',
      'leave',
      'saving',
      true,
      false,
      ['warn:本地草稿正在保存，请等待完成后再离开。'],
    ],
    // The autosave running when the window is closed: the teacher is told, nothing is dropped silently.
    [
      'says so when closing meets a save',
      'close',
      'saving',
      true,
      false,
      ['warn:本地草稿正在保存，请等待完成后再关闭软件。'],
    ],
    [
      'asks before leaving unsaved changes, and saves',
      'leave',
      null,
      true,
      true,
      ['ask:未保存内容:当前批量导入审查还有未保存的修改，确定离开吗？草稿会保留。:保留草稿并离开/继续审查', 'save'],
    ],
    [
      'asks before closing over unsaved changes, and saves',
      'close',
      null,
      true,
      true,
      ['ask:关闭软件:当前批量导入审查还有未保存的修改。关闭软件前先保存本地草稿吗？:保存草稿并关闭/继续审查', 'save'],
    ],
  ])('%s', async (_name, exit, activity, unsaved, allowed, expected) => {
    const { double, log } = calls(activity, unsaved);
    expect(await guardExit(exit, double)).toBe(allowed);
    expect(log).toEqual(expected);
  });

  it.each<[string, { agree?: boolean; saved?: boolean }, string[]]>([
    ['stays when the teacher goes on reviewing', { agree: false }, ['ask']],
    ['stays when the save fails', { saved: false }, ['ask', 'save']],
  ])('%s', async (_name, answers, expected) => {
    const { double, log } = calls(null, true, answers);
    expect(await guardExit('close', double)).toBe(false);
    expect(log.map((line) => line.split(':')[0])).toEqual(expected);
  });
});

describe('closing the browser tab', () => {
  it.each<[PageActivity, boolean, boolean]>([
    [null, false, false],
    ['checking-draft', false, false],
    ['recognising', false, false],
    [null, true, true],
    ['saving', true, true],
    ['importing', true, true],
  ])('while %s with unsaved changes %s, holds back: %s', (activity, unsaved, held) => {
    expect(holdsBackUnload({ activity, unsaved })).toBe(held);
  });
});
