// The batch classification panel: where it starts and what applying it to the ticked items does.
import type { QuestionTypeApi, SubjectApi } from '@/shared/api';
import { checkItem } from './itemChecks';
import type { ReviewItem } from './reviewItems';

export interface Classification {
  subjectId: string;
  chapterId: string;
}

/** The first item's subject (else the first subject) and its chapter when it belongs there. */
export function initialClassification(items: readonly ReviewItem[], subjects: readonly SubjectApi[]): Classification {
  const first = items[0];
  const subject = subjects.find((candidate) => candidate.id === first?.subjectId) ?? subjects[0];
  if (!subject) return { subjectId: '', chapterId: '' };
  const chapter = subject.chapters.find((candidate) => candidate.id === first?.chapterId) ?? subject.chapters[0];
  return { subjectId: subject.id, chapterId: chapter?.id ?? '' };
}

/** Classifies the ticked items and answers the message to show, or the problem as `warning`. */
export function applyClassification(
  items: readonly ReviewItem[],
  subjects: readonly SubjectApi[],
  types: readonly QuestionTypeApi[],
  chosen: Classification,
): { warning: string } | { success: string } {
  const ticked = items.filter((item) => item.selected);
  if (ticked.length === 0) return { warning: '请先勾选需要批量分类的题目。' };
  const subject = subjects.find((candidate) => candidate.id === chosen.subjectId);
  const chapter = subject?.chapters.find((candidate) => candidate.id === chosen.chapterId);
  if (!subject || !chapter) return { warning: '请选择完整且有效的学科和章节。' };
  for (const item of ticked) {
    item.subjectId = subject.id;
    item.chapterId = chapter.id;
    checkItem(item, types);
  }
  return { success: `已将 ${ticked.length} 道题设置为“${subject.name} / ${chapter.name}”，可直接导入本批。` };
}

// ---- Ticking from an item's context menu --------------------------------------------------------

export type TickRule = 'only' | 'same-type' | 'from-here';

/** Ticks exactly the items the rule picks, relative to `item`. */
export function tickItems(items: readonly ReviewItem[], item: ReviewItem, rule: TickRule): void {
  const position = items.indexOf(item);
  items.forEach((other, index) => {
    if (rule === 'only') other.selected = other === item;
    else if (rule === 'same-type') other.selected = other.type === item.type;
    else other.selected = index >= position;
  });
}
