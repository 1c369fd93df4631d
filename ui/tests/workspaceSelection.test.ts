import { describe, expect, it } from 'vitest';
import type { SubjectApi } from '@/shared/api';
import { workspaceAction } from '@/shell/workspaceSelection';

const subjects = [
  { id: 's1', chapters: [{ id: 'c1' }, { id: 'c2' }] },
  { id: 's2', chapters: [] },
] as unknown as SubjectApi[];

describe('tree selection per route', () => {
  it.each([
    ['/questions', { subjectId: 's1' }, { kind: 'openList', query: { subjectId: 's1' } }],
    ['/recycle-bin', {}, { kind: 'openList', query: {} }],
    ['/questions/new', {}, { kind: 'warn', message: '录入或导入题目时，请在左侧选择一个具体章节' }],
    ['/word-import', { subjectId: 's2' }, { kind: 'warn', message: '该学科还没有可用章节，请先新增章节' }],
    ['/questions/document', { subjectId: 's1' }, { kind: 'replaceQuery', query: { subjectId: 's1', chapterId: 'c1' } }],
    [
      '/questions/new',
      { subjectId: 's1', chapterId: 'c2' },
      { kind: 'replaceQuery', query: { subjectId: 's1', chapterId: 'c2' } },
    ],
    ['/duplicate-check', {}, { kind: 'warn', message: '题目查重需要选择一个学科或具体章节' }],
    ['/duplicate-check', { subjectId: 's2' }, { kind: 'replaceQuery', query: { subjectId: 's2' } }],
  ])('%s with %o', (path, selection, expected) => {
    expect(workspaceAction(path, selection, subjects)).toEqual(expected);
  });
});
