import type { ChapterApi, SubjectApi } from '@/shared/api';
import { confirmDeletion, explainBlockedDeletion, promptName, toast } from '@/shared/feedback';
import { createdId, runDeletion, runNameChange } from '@/shared/nameFlows';
import { nameTaken } from '@/shared/text';
import { useTaxonomyStore } from '@/stores/taxonomy';
import { CHAPTER_NAME_MAX, SUBJECT_NAME_MAX, chapterDeleteBlock, subjectDeleteBlock } from './taxonomyRules';

const SUBJECT_DUPLICATE = '已经存在同名学科，请换一个名称';
const CHAPTER_DUPLICATE = '这个学科中已经存在同名章节';

/** Create, rename and delete of subjects and chapters, shared by the tree and the taxonomy page. */
export function useTaxonomyEditing() {
  const taxonomy = useTaxonomyStore();
  const chaptersOf = (subjectId: string) => taxonomy.subjects.find((s) => s.id === subjectId)?.chapters ?? [];

  /** The new subject's id, or null when none was created. */
  async function createSubject(): Promise<string | null> {
    const outcome = await runNameChange(
      {
        ask: () => promptName({ title: '新增学科', max: SUBJECT_NAME_MAX }),
        taken: (name) => nameTaken(name, taxonomy.subjects),
        duplicateWarning: SUBJECT_DUPLICATE,
        send: (name) => taxonomy.createSubject(name),
        success: (name) => `已新增学科“${name}”`,
        fallback: '新增学科失败',
      },
      toast,
    );
    if (!outcome) return null;
    return createdId(outcome.answer) ?? taxonomy.subjects.find((s) => s.name === outcome.name)?.id ?? null;
  }

  async function renameSubject(subject: SubjectApi, title: string): Promise<void> {
    await runNameChange(
      {
        ask: () => promptName({ title, initial: subject.name, max: SUBJECT_NAME_MAX }),
        current: subject.name,
        taken: (name) => nameTaken(name, taxonomy.subjects, subject.id),
        duplicateWarning: SUBJECT_DUPLICATE,
        send: (name) => taxonomy.updateSubject(subject.id, name),
        success: () => '学科名称已更新',
        fallback: '更新学科失败',
      },
      toast,
    );
  }

  async function deleteSubject(subject: SubjectApi): Promise<boolean> {
    return runDeletion(
      {
        blocked: subjectDeleteBlock(subject),
        showBlocked: explainBlockedDeletion,
        confirm: () => confirmDeletion(`确定删除学科“${subject.name}”吗？`, '删除学科'),
        send: () => taxonomy.deleteSubject(subject.id),
        success: '学科已删除',
        fallback: '删除学科失败',
      },
      toast,
    );
  }

  /** True when a chapter was created. */
  async function createChapter(subject: SubjectApi): Promise<boolean> {
    const outcome = await runNameChange(
      {
        ask: () => promptName({ title: `在“${subject.name}”中新增章节`, max: CHAPTER_NAME_MAX }),
        taken: (name) => nameTaken(name, chaptersOf(subject.id)),
        duplicateWarning: CHAPTER_DUPLICATE,
        send: (name) => taxonomy.createChapter(subject.id, name),
        success: (name) => `已新增章节“${name}”`,
        fallback: '新增章节失败',
      },
      toast,
    );
    return outcome !== null;
  }

  async function renameChapter(chapter: ChapterApi, title: string): Promise<void> {
    await runNameChange(
      {
        ask: () => promptName({ title, initial: chapter.name, max: CHAPTER_NAME_MAX }),
        current: chapter.name,
        taken: (name) => nameTaken(name, chaptersOf(chapter.subjectId), chapter.id),
        duplicateWarning: CHAPTER_DUPLICATE,
        send: (name) => taxonomy.updateChapter(chapter.id, name),
        success: () => '章节名称已更新',
        fallback: '更新章节失败',
      },
      toast,
    );
  }

  async function deleteChapter(chapter: ChapterApi): Promise<boolean> {
    return runDeletion(
      {
        blocked: chapterDeleteBlock(chapter),
        showBlocked: explainBlockedDeletion,
        confirm: () => confirmDeletion(`确定删除章节“${chapter.name}”吗？`, '删除章节'),
        send: () => taxonomy.deleteChapter(chapter.id),
        success: '章节已删除',
        fallback: '删除章节失败',
      },
      toast,
    );
  }

  return { createSubject, renameSubject, deleteSubject, createChapter, renameChapter, deleteChapter };
}
