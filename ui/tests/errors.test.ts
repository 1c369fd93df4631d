import { describe, expect, it } from 'vitest';
import { isApiError, toErrorMessage, withFailureText } from '@/shared/api';

describe('isApiError', () => {
  it.each([
    ['an ApiError', { code: 'NOT_FOUND', message: '题目不存在。' }, true],
    ['an ApiError with an empty message', { code: 'X', message: '' }, true],
    ['null', null, false],
    ['a text', 'Command x not found', false],
    ['a numeric code', { code: 404, message: '题目不存在。' }, false],
    ['a missing message', { code: 'NOT_FOUND' }, false],
    ['an Error object', new Error('失败'), false],
  ])('%s', (_name, value, expected) => {
    expect(isApiError(value)).toBe(expected);
  });
});

describe('toErrorMessage', () => {
  const fallback = '操作失败';
  it.each([
    ['the message of an ApiError', { code: 'VALIDATION_ERROR', message: '学科名称不能为空。' }, '学科名称不能为空。'],
    ['an ApiError message untrimmed', { code: 'X', message: ' 有空格 ' }, ' 有空格 '],
    ['the fallback for a blank ApiError message', { code: 'X', message: '   ' }, fallback],
    [
      'the message of an Error',
      new Error('当前浏览器预览不支持命令：get_settings'),
      '当前浏览器预览不支持命令：get_settings',
    ],
    ['the fallback for an Error with an empty message', new Error(''), fallback],
    [
      'a non-blank text',
      'Command plugin:window|set_size not allowed by ACL',
      'Command plugin:window|set_size not allowed by ACL',
    ],
    ['the fallback for a blank text', ' \n ', fallback],
    ['the fallback for null', null, fallback],
    ['the fallback for undefined', undefined, fallback],
    ['the fallback for a number', 42, fallback],
    ['the fallback for an object without a code', { message: '只有消息' }, fallback],
  ])('gives %s', (_name, value, expected) => {
    expect(toErrorMessage(value, fallback)).toBe(expected);
  });
});

describe('withFailureText', () => {
  const why = { code: 'PAPER_EXPORT_OPEN_FAILED', message: '启动的程序以退出状态 3 结束，没有完成打开。' };
  it.each([
    ['a sentence', '无法打开导出的 Word 文件。', why, `无法打开导出的 Word 文件。${why.message}`],
    ['a phrase', '无法打开导出文件', why, `无法打开导出文件：${why.message}`],
    ['nothing for a failure without a message', '无法打开导出文件', {}, '无法打开导出文件'],
  ])('follows %s with the reason', (_name, sentence, failure, expected) => {
    expect(withFailureText(sentence, failure)).toBe(expected);
  });
});
