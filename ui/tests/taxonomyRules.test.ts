import { describe, expect, it } from 'vitest';
import type { ChapterApi, SubjectApi } from '@/shared/api';
import { formatDate, formatLastAccess } from '@/shared/dates';
import { createdId } from '@/shared/nameFlows';
import { localNameKey, nameProblem, nameTaken, normalizeTaxonomyName } from '@/shared/text';
import {
  arrangeByIds,
  buildOrderItems,
  bySortOrder,
  chapterDeleteBlock,
  subjectDeleteBlock,
} from '@/views/taxonomy/taxonomyRules';

function chapter(id: string, name: string, questionCount = 0, sortOrder = 1024): ChapterApi {
  return { id, subjectId: 's1', name, sortOrder, questionCount, lastAccessedAt: null };
}

function subject(name: string, chapters: ChapterApi[] = [], questionCount = 0): SubjectApi {
  return { id: 's1', name, sortOrder: 1024, questionCount, lastAccessedAt: null, chapters };
}

describe('normalizeTaxonomyName', () => {
  it.each([
    ['spaces around', ' 数学 ', '数学'],
    ['ideographic spaces only', '\u3000\u3000', ''],
    ['next line and no-break space are white space', '\u0085\u00a0物理\u00a0', '物理'],
    ['zero width space and BOM are not white space', '\u200b化学\ufeff', '\u200b化学\ufeff'],
    ['full-width letters become ASCII', 'ＭＡＴＨ', 'MATH'],
    ['a full-width space inside the name stays a space', 'A\u3000B', 'A B'],
    ['an em space at the end', '语文\u2003', '语文'],
  ])('%s', (_name, text, expected) => {
    expect(normalizeTaxonomyName(text)).toBe(expected);
  });
});

describe('localNameKey', () => {
  it.each([
    ['Physics', ' physics ', true],
    ['Physics', 'ＰＨＹＳＩＣＳ', true],
    ['A B', 'a b', true],
    ['A B', 'AB', false],
    ['a b', 'a  b', false],
  ])('%s and %s are the same name: %s', (a, b, same) => {
    expect(localNameKey(a) === localNameKey(b)).toBe(same);
  });
});

describe('nameProblem', () => {
  it.each([
    ['an empty name', '', 50, '', '名称不能为空'],
    ['a name of spaces', ' \u3000 ', 50, '', '名称不能为空'],
    ['exactly the limit', '学'.repeat(50), 50, '', null],
    ['one past the limit', '学'.repeat(51), 50, '', '名称不能超过 50 个字符'],
    ['chapters allow 100', '章'.repeat(100), 100, '', null],
    ['chapters refuse 101', '章'.repeat(101), 100, '', '名称不能超过 100 个字符'],
    ['counted after NFKC (U+337F grows to four)', '\u337f'.repeat(13), 50, '', '名称不能超过 50 个字符'],
    ['astral characters count once', '😀'.repeat(50), 50, '', null],
    ['surrounding spaces do not count', ` ${'学'.repeat(50)} `, 50, '', null],
    ['tag wording', '', 50, '标签', '标签名称不能为空'],
    ['tag wording for length', '签'.repeat(51), 50, '标签', '标签名称不能超过 50 个字符'],
  ])('%s', (_name, text, max, label, expected) => {
    expect(nameProblem(text, max, label)).toBe(expected);
  });
});

describe('nameTaken', () => {
  const scope = [
    { id: 'a', name: 'Physics' },
    { id: 'b', name: '化 学' },
  ];
  it.each([
    ['same name other case', 'physics', undefined, true],
    ['full-width form', 'Ｐｈｙｓｉｃｓ', undefined, true],
    ['only inner spaces differ', '化学', undefined, false],
    ['the item itself is not a duplicate', 'PHYSICS', 'a', false],
    ['another item still is', 'physics', 'b', true],
    ['a new name', '生物', undefined, false],
  ])('%s', (_name, name, exceptId, expected) => {
    expect(nameTaken(name, scope, exceptId)).toBe(expected);
  });
});

describe('buildOrderItems', () => {
  it.each([
    [
      'a moved row',
      ['c', 'a', 'b'],
      ['a', 'b', 'c'],
      [
        { id: 'c', sortOrder: 1024 },
        { id: 'a', sortOrder: 2048 },
        { id: 'b', sortOrder: 3072 },
      ],
    ],
    ['the empty list', [], [], []],
    ['a row missing', ['a', 'b'], ['a', 'b', 'c'], null],
    ['a row too many', ['a', 'b', 'c', 'd'], ['a', 'b', 'c'], null],
    ['a repeated id', ['a', 'a', 'b'], ['a', 'b', 'c'], null],
    ['an unknown id', ['a', 'b', 'x'], ['a', 'b', 'c'], null],
  ])('%s', (_name, newIds, storedIds, expected) => {
    expect(buildOrderItems(newIds, storedIds)).toEqual(expected);
  });

  it('numbers in the given step', () => {
    expect(buildOrderItems(['b', 'a'], ['a', 'b'], 10)).toEqual([
      { id: 'b', sortOrder: 10 },
      { id: 'a', sortOrder: 20 },
    ]);
  });
});

describe('bySortOrder and arrangeByIds', () => {
  it('orders by sortOrder and keeps the given order of equal values', () => {
    const items = [chapter('x', 'X', 0, 3), chapter('y', 'Y', 0, 1), chapter('z', 'Z', 0, 3), chapter('w', 'W', 0, 2)];
    expect(bySortOrder(items).map((c) => c.id)).toEqual(['y', 'w', 'x', 'z']);
  });

  it.each([
    ['no pending order', null, ['a', 'b', 'c']],
    ['a pending order', ['c', 'a', 'b'], ['c', 'a', 'b']],
    ['ids the order does not name come last', ['b'], ['b', 'a', 'c']],
  ])('%s', (_name, ids, expected) => {
    const items = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
    expect(arrangeByIds(items, ids).map((item) => item.id)).toEqual(expected);
  });
});

describe('formatLastAccess', () => {
  const now = new Date(2026, 2, 7, 15, 40);
  it.each([
    ['never', null, '从未访问'],
    ['earlier today', new Date(2026, 2, 7, 8, 5).getTime(), '今天 08:05'],
    ['just after midnight', new Date(2026, 2, 7, 0, 0).getTime(), '今天 00:00'],
    ['yesterday evening', new Date(2026, 2, 6, 23, 59).getTime(), '昨天 23:59'],
    ['two days ago', new Date(2026, 2, 5, 12, 0).getTime(), '2026/03/05'],
    ['last year', new Date(2025, 11, 31, 9, 0).getTime(), '2025/12/31'],
  ])('%s', (_name, ms, expected) => {
    expect(formatLastAccess(ms, now)).toBe(expected);
  });

  it('knows yesterday across a month boundary', () => {
    expect(formatLastAccess(new Date(2026, 1, 28, 18, 30).getTime(), new Date(2026, 2, 1, 9, 0))).toBe('昨天 18:30');
  });

  it('writes dates with two-digit month and day', () => {
    expect(formatDate(new Date(2026, 0, 9, 12).getTime())).toBe('2026/01/09');
  });
});

describe('delete blocks', () => {
  it.each([
    ['an empty subject', subject('物理'), null],
    [
      'a subject with a chapter',
      subject('物理', [chapter('c', '力学')]),
      '“物理”下还有 1 个章节、0 道题。请先移动或删除关联内容。',
    ],
    [
      'a subject with chapters and questions',
      subject('物理', [chapter('c', '力学', 3), chapter('d', '光学', 4)], 7),
      '“物理”下还有 2 个章节、7 道题。请先移动或删除关联内容。',
    ],
  ])('%s', (_name, item, expected) => {
    expect(subjectDeleteBlock(item)).toBe(expected);
  });

  it.each([
    ['an empty chapter', chapter('c', '力学'), null],
    ['a chapter with questions', chapter('c', '力学', 12), '“力学”中还有 12 道题，请先将这些题目移动到其他章节。'],
  ])('%s', (_name, item, expected) => {
    expect(chapterDeleteBlock(item)).toBe(expected);
  });
});

describe('createdId', () => {
  it.each([
    ['an id text', '0190aaaa-0000-7000-8000-000000000001', '0190aaaa-0000-7000-8000-000000000001'],
    ['an empty text', '', null],
    ['null', null, null],
    ['an object', { id: 'x' }, null],
  ])('%s', (_name, answer, expected) => {
    expect(createdId(answer)).toBe(expected);
  });
});
