import { describe, expect, it } from 'vitest';
import type { ChapterApi, SubjectApi } from '@/shared/api';
import {
  chapterMenuItems,
  duplicateCheckQuery,
  entryQuery,
  filterSubjectTree,
  menuTitle,
  subjectMenuItems,
} from '@/views/taxonomy/subjectTreeRules';

function chapter(subjectId: string, id: string, name: string, questionCount = 0): ChapterApi {
  return { id, subjectId, name, sortOrder: 1024, questionCount, lastAccessedAt: null };
}

function subject(id: string, name: string, chapters: Array<[string, string, number?]>, questionCount = 0): SubjectApi {
  return {
    id,
    name,
    sortOrder: 1024,
    questionCount,
    lastAccessedAt: null,
    chapters: chapters.map(([chapterId, chapterName, count]) => chapter(id, chapterId, chapterName, count)),
  };
}

const subjects = [
  subject('s1', 'Physics 物理', [
    ['c1', '力学'],
    ['c2', '光学 Optics'],
  ]),
  subject('s2', '化学', [
    ['c3', '有机化学'],
    ['c4', '物质结构'],
  ]),
];

describe('filterSubjectTree', () => {
  const shown = (search: string) =>
    filterSubjectTree(subjects, search).map((s) => `${s.name}: ${s.chapters.map((c) => c.name).join(', ')}`);

  it.each([
    ['an empty search keeps everything', '', ['Physics 物理: 力学, 光学 Optics', '化学: 有机化学, 物质结构']],
    ['spaces only count as empty', '  ', ['Physics 物理: 力学, 光学 Optics', '化学: 有机化学, 物质结构']],
    ['a chapter name keeps its subject with that chapter', '力学', ['Physics 物理: 力学']],
    ['a subject name shows no chapter unless one matches', '物理', ['Physics 物理: ']],
    ['a subject name that also matches chapters keeps them', '化学', ['化学: 有机化学']],
    ['case does not matter', 'optics', ['Physics 物理: 光学 Optics']],
    ['surrounding spaces do not matter', ' PHYSICS ', ['Physics 物理: ']],
    ['a text found in chapters of two subjects', '物', ['Physics 物理: ', '化学: 物质结构']],
    ['nothing matches', '生物', []],
  ])('%s', (_name, search, expected) => {
    expect(shown(search)).toEqual(expected);
  });

  it('leaves the store records untouched', () => {
    filterSubjectTree(subjects, '力学');
    expect(subjects[0].chapters).toHaveLength(2);
  });
});

describe('subjectMenuItems', () => {
  const state = (items: ReturnType<typeof subjectMenuItems>) =>
    items.map((item) => [item.id, item.label, Boolean(item.disabled), item.hint ?? '']);

  it('offers entry and import disabled for a new subject without chapters', () => {
    expect(state(subjectMenuItems(subject('s', '生物', []), false))).toEqual([
      ['new-question', '在该学科新增题目', true, '请先新建章节'],
      ['new-chapter', '新建章节', false, ''],
      ['word-import', '批量导入到该学科', true, '请先新建章节'],
      ['duplicate-check', '检查本学科重复题', true, '该学科还没有题目'],
      ['toggle', '展开该学科章节', false, ''],
      ['rename', '重命名学科', false, ''],
      ['manage-order', '管理学科与章节顺序', false, ''],
      ['delete', '删除学科', false, ''],
    ]);
  });

  it('blocks the delete while chapters or questions exist', () => {
    expect(state(subjectMenuItems(subject('s', '生物', [['c', '细胞', 3]], 3), true))).toEqual([
      ['new-question', '在该学科新增题目', false, ''],
      ['new-chapter', '新建章节', false, ''],
      ['word-import', '批量导入到该学科', false, ''],
      ['duplicate-check', '检查本学科重复题', false, ''],
      ['toggle', '收起该学科章节', false, ''],
      ['rename', '重命名学科', false, ''],
      ['manage-order', '管理学科与章节顺序', false, ''],
      ['delete', '删除学科', true, '请先移走题目并删除章节'],
    ]);
  });

  it('draws dividers before the check, the rename and the delete, and marks the delete as dangerous', () => {
    const items = subjectMenuItems(subject('s', '生物', []), false);
    expect(items.filter((item) => item.dividerBefore).map((item) => item.id)).toEqual([
      'duplicate-check',
      'rename',
      'delete',
    ]);
    expect(items.filter((item) => item.danger).map((item) => item.id)).toEqual(['delete']);
  });
});

describe('chapterMenuItems', () => {
  it('lists the chapter actions in order', () => {
    expect(chapterMenuItems(chapter('s', 'c', '力学')).map((item) => item.label)).toEqual([
      '在该章节新增题目',
      '批量导入到该章节',
      '检查本章节重复题',
      '查看本章节题目',
      '重命名章节',
      '管理章节顺序',
      '删除章节',
    ]);
  });

  it.each([
    ['an empty chapter', 0, 'duplicate-check', true, '该章节还没有题目'],
    ['an empty chapter', 0, 'delete', false, ''],
    ['a chapter with questions', 5, 'duplicate-check', false, ''],
    ['a chapter with questions', 5, 'delete', true, '请先移走其中 5 道题'],
  ])('%s: %s', (_name, count, id, disabled, hint) => {
    const item = chapterMenuItems(chapter('s', 'c', '力学', count)).find((entry) => entry.id === id)!;
    expect([Boolean(item.disabled), item.hint ?? '']).toEqual([disabled, hint]);
  });
});

describe('queries and titles', () => {
  const physics = subjects[0];

  it.each([
    ['a subject uses its first chapter', undefined, { subjectId: 's1', chapterId: 'c1' }],
    ['a chapter uses itself', physics.chapters[1], { subjectId: 's1', chapterId: 'c2' }],
  ])('%s for entry and import', (_name, target, expected) => {
    expect(entryQuery(physics, target)).toEqual(expected);
  });

  it('gives no entry query for a subject without chapters', () => {
    expect(entryQuery(subject('s', '生物', []))).toBeNull();
  });

  it.each([
    ['a subject', undefined, { subjectId: 's1' }],
    ['a chapter', physics.chapters[0], { subjectId: 's1', chapterId: 'c1' }],
  ])('checks duplicates of %s', (_name, target, expected) => {
    expect(duplicateCheckQuery(physics, target)).toEqual(expected);
  });

  it('titles the menu with the name and count', () => {
    expect(menuTitle('力学', 12)).toBe('力学 · 12 道题');
  });
});
