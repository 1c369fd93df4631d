import type { SubjectApi } from '@/shared/api';
import type { TreeSelection } from '@/views/taxonomy/subjectTreeRules';

/** What choosing a tree node does on the current route. */
export type WorkspaceAction =
  | { kind: 'warn'; message: string }
  | { kind: 'replaceQuery'; query: TreeSelection }
  | { kind: 'openList'; query: TreeSelection };

const ENTRY_PATHS = ['/questions/new', '/questions/document', '/word-import'];

export function workspaceAction(
  path: string,
  selection: TreeSelection,
  subjects: readonly SubjectApi[],
): WorkspaceAction {
  if (ENTRY_PATHS.includes(path)) {
    if (!selection.subjectId) return { kind: 'warn', message: '录入或导入题目时，请在左侧选择一个具体章节' };
    const subject = subjects.find((item) => item.id === selection.subjectId);
    const chapterId = selection.chapterId ?? subject?.chapters[0]?.id;
    if (!chapterId) return { kind: 'warn', message: '该学科还没有可用章节，请先新增章节' };
    return { kind: 'replaceQuery', query: { subjectId: selection.subjectId, chapterId } };
  }
  if (path === '/duplicate-check') {
    if (!selection.subjectId) return { kind: 'warn', message: '题目查重需要选择一个学科或具体章节' };
    return { kind: 'replaceQuery', query: { ...selection } };
  }
  return { kind: 'openList', query: { ...selection } };
}
