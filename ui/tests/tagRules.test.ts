import { describe, expect, it } from 'vitest';
import type { TagApi } from '@/shared/api';
import {
  clampPage,
  pageCount,
  pageOf,
  pageSummary,
  tagColor,
  tagDeleteQuestion,
  visibleTags,
} from '@/views/tags/tagRules';

function tag(name: string, questionCount = 0, id = `id-${name}`): TagApi {
  return { id, name, questionCount, createdAt: 0, updatedAt: 0 };
}

describe('tagColor', () => {
  it.each([
    ['', '#2563eb'],
    ['a', '#f59e0b'],
    ['ab', '#7c3aed'],
    ['标签', '#7c3aed'],
    ['0190aaaa-0000-7000-8000-000000000200', '#7c3aed'],
    ['0190aaaa-0000-7000-8000-000000000201', '#ec4899'],
    ['0190aaaa-0000-7000-8000-000000000205', '#0f9f9a'],
    // Hashes at or above 2^31: read as unsigned, not as negative numbers.
    ['tag-11', '#7c3aed'],
    ['tag-14', '#2563eb'],
    // Counted in UTF-16 units, so an emoji adds two.
    ['tag-😀', '#0f9f9a'],
  ])('%s gives %s', (id, color) => {
    expect(tagColor(id)).toBe(color);
  });
});

describe('visibleTags', () => {
  const tags = [
    tag('期末复习', 3),
    tag('易错题', 9),
    tag('Ａｌｇｅｂｒａ 代数', 3),
    tag('作业', 3),
    tag('高频考点', 9),
  ];
  const names = (search: string) => visibleTags(tags, search).map((t) => t.name);

  it.each([
    [
      'most used first, equal counts by name in Chinese order',
      '',
      ['高频考点', '易错题', '期末复习', '作业', 'Ａｌｇｅｂｒａ 代数'],
    ],
    ['a part of a name', '复习', ['期末复习']],
    ['case and width do not matter', 'algebra', ['Ａｌｇｅｂｒａ 代数']],
    ['a full-width search finds ASCII', 'ＡＬＧ', ['Ａｌｇｅｂｒａ 代数']],
    ['surrounding spaces are ignored', '  作业 ', ['作业']],
    ['inner spaces count', 'algebra代数', []],
    ['no match', '物理', []],
  ])('%s', (_name, search, expected) => {
    expect(names(search)).toEqual(expected);
  });

  it('leaves the store list in its order', () => {
    visibleTags(tags, '');
    expect(tags[0].name).toBe('期末复习');
  });
});

describe('paging', () => {
  const seventeen = Array.from({ length: 17 }, (_, i) => i + 1);

  it.each([
    [1, [1, 2, 3, 4, 5, 6, 7, 8]],
    [2, [9, 10, 11, 12, 13, 14, 15, 16]],
    [3, [17]],
  ])('17 tags: page %i', (page, expected) => {
    expect(pageOf(seventeen, page)).toEqual(expected);
  });

  it.each([
    [0, 1],
    [1, 1],
    [8, 1],
    [9, 2],
    [17, 3],
  ])('%i tags make %i pages', (shown, pages) => {
    expect(pageCount(shown)).toBe(pages);
  });

  it.each([
    ['deleting the only tag of page 3 moves to page 2', 3, 16, 2],
    ['a page that still exists stays', 2, 16, 2],
    ['an empty list shows page 1', 3, 0, 1],
    ['page 0 becomes page 1', 0, 17, 1],
  ])('%s', (_name, page, shown, expected) => {
    expect(clampPage(page, shown)).toBe(expected);
  });

  it.each([
    [1, 17, '显示 1–8，共 17 个标签'],
    [3, 17, '显示 17–17，共 17 个标签'],
    [1, 0, '显示 0–0，共 0 个标签'],
    [1, 5, '显示 1–5，共 5 个标签'],
  ])('page %i of %i tags', (page, shown, expected) => {
    expect(pageSummary(page, shown)).toBe(expected);
  });
});

describe('tagDeleteQuestion', () => {
  it.each([
    [tag('易错题', 12), '这个标签当前关联 12 道题。删除后只会解除标签关系，不会删除题目。 确定删除“易错题”吗？'],
    [tag('待审核', 0), '这个标签还没有关联题目。 确定删除“待审核”吗？'],
  ])('%o', (item, expected) => {
    expect(tagDeleteQuestion(item)).toBe(expected);
  });
});
