// Subjects, chapters and tags.
import type { ChapterApi, SubjectApi, TaxonomyOrderItemApi } from '@/shared/api/types';
import type { PreviewContext } from './context';
import { checkedName, checkedOrder, fail, sameNameExists } from './rules';

const SUBJECT = ['学科', 50] as const;
const CHAPTER = ['章节', 100] as const;
const TAG = ['标签', 50] as const;

const nextSortOrder = (items: readonly { sortOrder: number }[]) =>
  Math.max(0, ...items.map((item) => item.sortOrder)) + 1024;

function subjectOf(ctx: PreviewContext, id: string): SubjectApi {
  const subject = ctx.state.subjects.find((item) => item.id === id);
  if (!subject) fail('找不到指定学科，请刷新后重试。', 'NOT_FOUND');
  return subject;
}

function chapterOf(ctx: PreviewContext, id: string): { subject: SubjectApi; chapter: ChapterApi } {
  for (const subject of ctx.state.subjects) {
    const chapter = subject.chapters.find((item) => item.id === id);
    if (chapter) return { subject, chapter };
  }
  fail('找不到指定章节，请刷新后重试。', 'NOT_FOUND');
}

function tagOf(ctx: PreviewContext, id: string) {
  const tag = ctx.state.tags.find((item) => item.id === id);
  if (!tag) fail('找不到指定标签，请刷新后重试。', 'NOT_FOUND');
  return tag;
}

function newSubjectName(ctx: PreviewContext, text: string, exceptId?: string): string {
  const name = checkedName(text, ...SUBJECT);
  if (sameNameExists(name, ctx.state.subjects, exceptId)) fail('已经存在同名学科。');
  return name;
}

function addSubject(ctx: PreviewContext, text: string, withDefaultChapter: boolean): string {
  const name = newSubjectName(ctx, text);
  const id = ctx.uuid();
  const chapters: ChapterApi[] = withDefaultChapter
    ? [{ id: ctx.uuid(), subjectId: id, name: '未分类', sortOrder: 1024, questionCount: 0, lastAccessedAt: null }]
    : [];
  ctx.state.subjects.push({
    id,
    name,
    sortOrder: nextSortOrder(ctx.state.subjects),
    questionCount: 0,
    lastAccessedAt: null,
    chapters,
  });
  ctx.save();
  return id;
}

export const createInitialSubject = (ctx: PreviewContext, name: string): void => void addSubject(ctx, name, true);
export const createSubject = (ctx: PreviewContext, name: string): string => addSubject(ctx, name, false);

export function updateSubject(ctx: PreviewContext, id: string, text: string): void {
  const subject = subjectOf(ctx, id);
  subject.name = newSubjectName(ctx, text, id);
  for (const question of ctx.state.questions) if (question.subjectId === id) question.subjectName = subject.name;
  ctx.save();
}

export function deleteSubject(ctx: PreviewContext, id: string): void {
  const subject = subjectOf(ctx, id);
  const questions = ctx.state.questions.filter((question) => question.subjectId === id).length;
  if (subject.chapters.length > 0 || questions > 0) {
    fail(`该学科下还有 ${subject.chapters.length} 个章节、${questions} 道题，请先移动或删除关联内容。`);
  }
  ctx.state.subjects = ctx.state.subjects.filter((item) => item.id !== id);
  ctx.save();
}

function newChapterName(subject: SubjectApi, text: string, exceptId?: string): string {
  const name = checkedName(text, ...CHAPTER);
  if (sameNameExists(name, subject.chapters, exceptId)) fail('这个学科中已经存在同名章节。');
  return name;
}

export function createChapter(ctx: PreviewContext, subjectId: string, text: string): string {
  const subject = subjectOf(ctx, subjectId);
  const name = newChapterName(subject, text);
  const id = ctx.uuid();
  subject.chapters.push({
    id,
    subjectId,
    name,
    sortOrder: nextSortOrder(subject.chapters),
    questionCount: 0,
    lastAccessedAt: null,
  });
  ctx.save();
  return id;
}

export function updateChapter(ctx: PreviewContext, id: string, text: string): void {
  const { subject, chapter } = chapterOf(ctx, id);
  chapter.name = newChapterName(subject, text, id);
  for (const question of ctx.state.questions) if (question.chapterId === id) question.chapterName = chapter.name;
  ctx.save();
}

export function deleteChapter(ctx: PreviewContext, id: string): void {
  const { subject } = chapterOf(ctx, id);
  const questions = ctx.state.questions.filter((question) => question.chapterId === id).length;
  if (questions > 0) fail(`该章节中还有 ${questions} 道题，请先将题目移动到其他章节。`);
  subject.chapters = subject.chapters.filter((item) => item.id !== id);
  ctx.save();
}

function newTagName(ctx: PreviewContext, text: string, exceptId?: string): string {
  const name = checkedName(text, ...TAG);
  if (sameNameExists(name, ctx.state.tags, exceptId)) fail('已经存在同名标签。');
  return name;
}

export function createTag(ctx: PreviewContext, text: string): string {
  const name = newTagName(ctx, text);
  const id = ctx.uuid();
  const now = ctx.now();
  ctx.state.tags.push({ id, name, questionCount: 0, createdAt: now, updatedAt: now });
  ctx.save();
  return id;
}

export function updateTag(ctx: PreviewContext, id: string, text: string): void {
  const tag = tagOf(ctx, id);
  tag.name = newTagName(ctx, text, id);
  tag.updatedAt = ctx.now();
  for (const question of ctx.state.questions) {
    for (const copy of question.tags) {
      if (copy.id !== id) continue;
      copy.name = tag.name;
      copy.updatedAt = tag.updatedAt;
    }
  }
  ctx.save();
}

export function deleteTag(ctx: PreviewContext, id: string): void {
  tagOf(ctx, id);
  ctx.state.tags = ctx.state.tags.filter((item) => item.id !== id);
  for (const question of ctx.state.questions) question.tags = question.tags.filter((tag) => tag.id !== id);
  ctx.save();
}

function applyOrder(items: { id: string; sortOrder: number }[], order: Map<string, number>): void {
  for (const item of items) item.sortOrder = order.get(item.id)!;
}

export function saveSubjectOrder(ctx: PreviewContext, items: TaxonomyOrderItemApi[]): void {
  const subjects = ctx.state.subjects;
  applyOrder(
    subjects,
    checkedOrder(
      items,
      subjects.map((item) => item.id),
      '学科',
    ),
  );
  ctx.save();
}

export function saveChapterOrder(ctx: PreviewContext, subjectId: string, items: TaxonomyOrderItemApi[]): void {
  const chapters = subjectOf(ctx, subjectId).chapters;
  applyOrder(
    chapters,
    checkedOrder(
      items,
      chapters.map((item) => item.id),
      '章节',
    ),
  );
  ctx.save();
}
