import { describe, expect, it } from 'vitest';
import type { SubjectApi } from '@/shared/api';
import { applyClassification, initialClassification } from '@/views/wordImport/batchClassification';
import { buildWordReviewItems } from '@/views/wordImport/reviewItems';
import { wordImportResult } from './support/wordImportFixtures';

const chapter = (id: string, subjectId: string, name: string) => ({
  id,
  subjectId,
  name,
  sortOrder: 1,
  questionCount: 0,
  lastAccessedAt: null,
});
const subjects: SubjectApi[] = [
  {
    id: 's1',
    name: '数学',
    sortOrder: 1,
    questionCount: 0,
    lastAccessedAt: null,
    chapters: [chapter('c1', 's1', '函数'), chapter('c2', 's1', '几何')],
  },
  {
    id: 's2',
    name: '物理',
    sortOrder: 2,
    questionCount: 0,
    lastAccessedAt: null,
    chapters: [chapter('c3', 's2', '力学')],
  },
];

const items = () =>
  buildWordReviewItems(wordImportResult(['1. 甲', '答案：1', '2. 乙', '答案：2']), [], {
    subjectId: 's1',
    chapterId: 'c2',
  }).items;

describe('batch classification', () => {
  it.each([
    ["the first item's place", 's1', 'c2', { subjectId: 's1', chapterId: 'c2' }],
    ["the subject's first chapter when the chapter is elsewhere", 's1', 'c3', { subjectId: 's1', chapterId: 'c1' }],
    ['the first subject when the item has none', '', '', { subjectId: 's1', chapterId: 'c1' }],
  ])('starts at %s', (_name, subjectId, chapterId, expected) => {
    const list = items();
    Object.assign(list[0], { subjectId, chapterId });
    expect(initialClassification(list, subjects)).toEqual(expected);
  });

  it.each([
    ['nothing ticked', false, { subjectId: 's2', chapterId: 'c3' }, { warning: '请先勾选需要批量分类的题目。' }],
    [
      'a chapter of another subject',
      true,
      { subjectId: 's2', chapterId: 'c1' },
      { warning: '请选择完整且有效的学科和章节。' },
    ],
    [
      'a valid place',
      true,
      { subjectId: 's2', chapterId: 'c3' },
      { success: '已将 2 道题设置为“物理 / 力学”，可直接导入本批。' },
    ],
  ])('applies with %s', (_name, selected, chosen, answer) => {
    const list = items();
    list.forEach((item) => (item.selected = selected));
    expect(applyClassification(list, subjects, [], chosen)).toEqual(answer);
    const moved = 'success' in answer;
    expect(list.map((item) => item.subjectId)).toEqual(moved ? ['s2', 's2'] : ['s1', 's1']);
  });
});
