import type { ChapterApi, SubjectApi } from '@/shared/api';
import type { ContextMenuItem } from '@/components/AppContextMenu.vue';
import { lowerCase } from '@/shared/text';

/** What a click in the tree selects: {} all questions, a subject, or one chapter. */
export interface TreeSelection {
  subjectId?: string;
  chapterId?: string;
}

/**
 * Subjects as the tree shows them for a search text. A subject stays when its name or one of its
 * chapters matches, and then keeps only the matching chapters.
 */
export function filterSubjectTree(subjects: readonly SubjectApi[], search: string): SubjectApi[] {
  const key = lowerCase(search.trim());
  if (key === '') return [...subjects];
  return subjects.flatMap((subject) => {
    const chapters = subject.chapters.filter((chapter) => lowerCase(chapter.name).includes(key));
    const shown = lowerCase(subject.name).includes(key) || chapters.length > 0;
    return shown ? [{ ...subject, chapters }] : [];
  });
}

export function menuTitle(name: string, questionCount: number): string {
  return `${name} · ${questionCount} 道题`;
}

const NEEDS_CHAPTER = '请先新建章节';

export function subjectMenuItems(subject: SubjectApi, expanded: boolean): ContextMenuItem[] {
  const noChapter = subject.chapters.length === 0;
  const noQuestion = subject.questionCount === 0;
  return [
    { id: 'new-question', label: '在该学科新增题目', disabled: noChapter, hint: noChapter ? NEEDS_CHAPTER : undefined },
    { id: 'new-chapter', label: '新建章节' },
    { id: 'word-import', label: '批量导入到该学科', disabled: noChapter, hint: noChapter ? NEEDS_CHAPTER : undefined },
    {
      id: 'duplicate-check',
      label: '检查本学科重复题',
      dividerBefore: true,
      disabled: noQuestion,
      hint: noQuestion ? '该学科还没有题目' : undefined,
    },
    { id: 'toggle', label: expanded ? '收起该学科章节' : '展开该学科章节' },
    { id: 'rename', label: '重命名学科', dividerBefore: true },
    { id: 'manage-order', label: '管理学科与章节顺序' },
    {
      id: 'delete',
      label: '删除学科',
      danger: true,
      dividerBefore: true,
      disabled: !noChapter || !noQuestion,
      hint: !noChapter || !noQuestion ? '请先移走题目并删除章节' : undefined,
    },
  ];
}

export function chapterMenuItems(chapter: ChapterApi): ContextMenuItem[] {
  const noQuestion = chapter.questionCount === 0;
  return [
    { id: 'new-question', label: '在该章节新增题目' },
    { id: 'word-import', label: '批量导入到该章节' },
    {
      id: 'duplicate-check',
      label: '检查本章节重复题',
      dividerBefore: true,
      disabled: noQuestion,
      hint: noQuestion ? '该章节还没有题目' : undefined,
    },
    { id: 'view', label: '查看本章节题目' },
    { id: 'rename', label: '重命名章节', dividerBefore: true },
    { id: 'manage-order', label: '管理章节顺序' },
    {
      id: 'delete',
      label: '删除章节',
      danger: true,
      dividerBefore: true,
      disabled: !noQuestion,
      hint: noQuestion ? undefined : `请先移走其中 ${chapter.questionCount} 道题`,
    },
  ];
}

/** Query for entering or importing questions: the chapter, or for a subject its first chapter. */
export function entryQuery(subject: SubjectApi, chapter?: ChapterApi): { subjectId: string; chapterId: string } | null {
  const target = chapter ?? subject.chapters[0];
  return target ? { subjectId: subject.id, chapterId: target.id } : null;
}

export function duplicateCheckQuery(subject: SubjectApi, chapter?: ChapterApi): TreeSelection {
  return chapter ? { subjectId: subject.id, chapterId: chapter.id } : { subjectId: subject.id };
}
