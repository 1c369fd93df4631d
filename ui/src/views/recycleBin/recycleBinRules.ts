import type { QuestionApi } from '@/shared/api';

const DAY_MS = 86_400_000;

/** Recycled questions older than the retention days: the ones the reminder offers to select. */
export function overdueQuestions(questions: readonly QuestionApi[], retentionDays: number, now: number): QuestionApi[] {
  const cutoff = now - retentionDays * DAY_MS;
  return questions.filter((question) => question.deletedAt !== null && question.deletedAt < cutoff);
}

export function permanentDeletionMessage(count: number): string {
  return `将永久删除 ${count} 道题，删除后无法恢复。确定继续吗？`;
}
