// Random draw from the bank for automatic papers.
import type {
  QuestionApi,
  RandomDrawAvailabilityApi,
  RandomDrawRequestApi,
  RandomDrawScopeApi,
} from '@/shared/api/types';
import type { PreviewContext } from './context';
import { copy } from './rules';

function pool(ctx: PreviewContext, scope: RandomDrawScopeApi): QuestionApi[] {
  const excluded = new Set(scope.excludedQuestionIds ?? []);
  const subjects = scope.subjectIds ?? [];
  const chapters = scope.chapterIds ?? [];
  const tagIds = scope.tagIds ?? [];
  return ctx.state.questions.filter((question) => {
    if (question.deletedAt || excluded.has(question.id)) return false;
    if (subjects.length > 0 && !subjects.includes(question.subjectId)) return false;
    if (chapters.length > 0 && !chapters.includes(question.chapterId)) return false;
    if (tagIds.length === 0) return true;
    const carried = (id: string) => question.tags.some((tag) => tag.id === id);
    return scope.tagMatchMode === 'any' ? tagIds.some(carried) : tagIds.every(carried);
  });
}

export function analyzeRandomDraw(ctx: PreviewContext, scope: RandomDrawScopeApi): RandomDrawAvailabilityApi {
  const available = pool(ctx, scope);
  const availableByType: Record<string, number> = {};
  for (const question of available) availableByType[question.type] = (availableByType[question.type] ?? 0) + 1;
  return { availableTotal: available.length, availableByType };
}

// Fisher–Yates with the runtime's chance.
function shuffled<T>(ctx: PreviewContext, items: T[]): T[] {
  const list = [...items];
  for (let i = list.length - 1; i >= 1; i -= 1) {
    const j = Math.floor(ctx.runtime.random() * (i + 1));
    [list[i], list[j]] = [list[j], list[i]];
  }
  return list;
}

export function drawRandomQuestions(ctx: PreviewContext, request: RandomDrawRequestApi): QuestionApi[] {
  const available = shuffled(ctx, pool(ctx, request.scope));
  if (request.countMode === 'total') return copy(available.slice(0, Math.max(0, request.totalCount)));
  const counts = request.questionTypeCounts ?? {};
  const drawn = Object.keys(counts)
    .sort()
    .filter((code) => counts[code] !== 0)
    .flatMap((code) =>
      shuffled(
        ctx,
        available.filter((question) => question.type === code),
      ).slice(0, Math.max(0, counts[code])),
    );
  return copy(drawn);
}
