// The random-draw dialog's arithmetic and the records it sends; no component state here.
import type {
  QuestionTypeApi,
  RandomDrawAvailabilityApi,
  RandomDrawCountMode,
  RandomDrawRequestApi,
  RandomDrawScopeApi,
  SubjectApi,
  TagMatchMode,
} from '@/shared/api';
import { typesInTableOrder } from '@/stores/paper';

export const RANDOM_DRAW_LIMIT = 1000;
export const ANALYSIS_DEBOUNCE_MS = 180;

export interface DrawChoices {
  subjectIds: string[];
  chapterIds: string[];
  tagIds: string[];
  tagMatchMode: TagMatchMode;
  countMode: RandomDrawCountMode;
  totalCount: number | null;
  typeCounts: Record<string, number | null>;
}

export function enabledTypes<T extends Pick<QuestionTypeApi, 'code' | 'sortOrder' | 'isEnabled'>>(
  types: readonly T[],
): T[] {
  return typesInTableOrder(types).filter((type) => type.isEnabled);
}

/** Counts for a new list of types: kept where the type remains, 0 for new ones. */
export function rebuildTypeCounts(
  previous: Record<string, number | null>,
  codes: readonly string[],
): Record<string, number | null> {
  return Object.fromEntries(codes.map((code) => [code, previous[code] ?? 0]));
}

export function countOf(value: number | null | undefined): number {
  if (typeof value !== 'number' || Number.isNaN(value)) return 0;
  const whole = Math.trunc(value);
  return whole > 0 ? whole : 0;
}

export function plannedCount(choices: Pick<DrawChoices, 'countMode' | 'totalCount' | 'typeCounts'>): number {
  if (choices.countMode === 'total') return countOf(choices.totalCount);
  return Object.values(choices.typeCounts).reduce<number>((sum, count) => sum + countOf(count), 0);
}

export interface ChapterChoice {
  id: string;
  label: string;
}

/** Chapters of the chosen subjects (all subjects when none is chosen), in subject then chapter order. */
export function chapterChoices(subjects: readonly SubjectApi[], subjectIds: readonly string[]): ChapterChoice[] {
  const chosen = subjectIds.length === 0 ? subjects : subjects.filter((subject) => subjectIds.includes(subject.id));
  return chosen.flatMap((subject) =>
    subject.chapters.map((chapter) => ({ id: chapter.id, label: `${subject.name} / ${chapter.name}` })),
  );
}

export function keepOfferedChapters(chapterIds: readonly string[], offered: readonly ChapterChoice[]): string[] {
  const ids = new Set(offered.map((chapter) => chapter.id));
  return chapterIds.filter((id) => ids.has(id));
}

export function drawScope(choices: DrawChoices, excludedQuestionIds: readonly string[]): RandomDrawScopeApi {
  return {
    subjectIds: [...choices.subjectIds],
    chapterIds: [...choices.chapterIds],
    tagIds: [...choices.tagIds],
    tagMatchMode: choices.tagMatchMode,
    excludedQuestionIds: [...excludedQuestionIds],
  };
}

export function drawRequest(choices: DrawChoices, excludedQuestionIds: readonly string[]): RandomDrawRequestApi {
  const total = choices.countMode === 'total';
  return {
    scope: drawScope(choices, excludedQuestionIds),
    countMode: choices.countMode,
    totalCount: total ? plannedCount(choices) : 0,
    questionTypeCounts: total
      ? {}
      : Object.fromEntries(Object.entries(choices.typeCounts).map(([code, count]) => [code, count ?? 0])),
  };
}

/** Why the planned count cannot be drawn, or null. */
export function plannedCountProblem(
  choices: Pick<DrawChoices, 'countMode' | 'totalCount' | 'typeCounts'>,
): string | null {
  const planned = plannedCount(choices);
  if (planned < 1) {
    return choices.countMode === 'total' ? '请输入需要随机抽取的题量。' : '请先为至少一种题型填写需要抽取的题量。';
  }
  if (planned > RANDOM_DRAW_LIMIT) return '单次最多随机抽取 1000 道题，请减少本次抽取题量。';
  return null;
}

export type TypeStatus = '正在统计' | '数量充足' | '数量不足' | '尚未统计';

export function typeStatus(busy: boolean, analysed: boolean, available: number, wanted: number): TypeStatus {
  if (busy) return '正在统计';
  if (!analysed) return '尚未统计';
  return available >= wanted ? '数量充足' : '数量不足';
}

export function availableText(
  busy: boolean,
  analysed: boolean,
  availability: RandomDrawAvailabilityApi,
  code: string,
): string {
  if (analysed) return `${availability.availableByType[code] ?? 0} 道`;
  return busy ? '读取中…' : '—';
}

/**
 * One analysis at a time, debounced: a newer request within the delay replaces the pending one,
 * and an answer for an older request number is dropped.
 */
export function createAnalysisScheduler<T>(
  run: () => Promise<T>,
  apply: (result: T) => void,
  fail: (failure: unknown, withToast: boolean) => void,
  onBusy: (busy: boolean) => void,
) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let latest = 0;
  let pendingToast = false;
  async function analyseNow(withToast = false): Promise<void> {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const request = ++latest;
    onBusy(true);
    try {
      const result = await run();
      if (request === latest) apply(result);
    } catch (failure) {
      if (request === latest) fail(failure, withToast);
    } finally {
      if (request === latest) onBusy(false);
    }
  }
  return {
    request(withToast = false): void {
      pendingToast = pendingToast || withToast;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        const toastIt = pendingToast;
        pendingToast = false;
        void analyseNow(toastIt);
      }, ANALYSIS_DEBOUNCE_MS);
    },
    analyseNow,
    cancel(): void {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      latest += 1;
    },
  };
}
