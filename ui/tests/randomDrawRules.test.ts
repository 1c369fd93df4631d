import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SubjectApi } from '@/shared/api';
import {
  chapterChoices,
  createAnalysisScheduler,
  drawRequest,
  keepOfferedChapters,
  plannedCount,
  plannedCountProblem,
  rebuildTypeCounts,
  typeStatus,
  type DrawChoices,
} from '@/views/papers/randomDrawRules';

const choices: DrawChoices = {
  subjectIds: ['s1'],
  chapterIds: [],
  tagIds: ['t1'],
  tagMatchMode: 'any',
  countMode: 'by_type',
  totalCount: 10,
  typeCounts: { single_choice: 2.7, fill_blank: null, short_answer: -3 },
};

describe('random draw rules', () => {
  it('counts what is planned and refuses what cannot be drawn', () => {
    expect(plannedCount(choices)).toBe(2);
    expect(plannedCountProblem({ ...choices, typeCounts: { a: 0 } })).toBe('请先为至少一种题型填写需要抽取的题量。');
    expect(plannedCountProblem({ ...choices, countMode: 'total', totalCount: null })).toBe(
      '请输入需要随机抽取的题量。',
    );
    expect(plannedCountProblem({ ...choices, countMode: 'total', totalCount: -4 })).toBe('请输入需要随机抽取的题量。');
    expect(plannedCountProblem({ ...choices, countMode: 'total', totalCount: 1001 })).toBe(
      '单次最多随机抽取 1000 道题，请减少本次抽取题量。',
    );
    expect(plannedCountProblem({ ...choices, countMode: 'total', totalCount: 1000 })).toBeNull();
  });

  it('builds the request with fresh lists, the mode kept with fewer than two tags', () => {
    const excluded = ['q1'];
    const byType = drawRequest(choices, excluded);
    expect(byType).toEqual({
      scope: { subjectIds: ['s1'], chapterIds: [], tagIds: ['t1'], tagMatchMode: 'any', excludedQuestionIds: ['q1'] },
      countMode: 'by_type',
      totalCount: 0,
      questionTypeCounts: { single_choice: 2.7, fill_blank: 0, short_answer: -3 },
    });
    expect(byType.scope.excludedQuestionIds).not.toBe(excluded);
    expect(drawRequest({ ...choices, countMode: 'total', totalCount: 7.9 }, [])).toMatchObject({
      totalCount: 7,
      questionTypeCounts: {},
    });
  });

  it('keeps counts of remaining types and drops chapters no longer offered', () => {
    expect(rebuildTypeCounts({ a: 3, b: 1 }, ['b', 'c'])).toEqual({ b: 1, c: 0 });
    const subjects = [
      { id: 's1', name: '数学', chapters: [{ id: 'c1', name: '一' }] },
      { id: 's2', name: '物理', chapters: [{ id: 'c2', name: '二' }] },
    ] as unknown as SubjectApi[];
    expect(chapterChoices(subjects, []).map((c) => c.label)).toEqual(['数学 / 一', '物理 / 二']);
    expect(keepOfferedChapters(['c1', 'c2'], chapterChoices(subjects, ['s2']))).toEqual(['c2']);
    expect(typeStatus(false, true, 3, 4)).toBe('数量不足');
    expect(typeStatus(false, false, 3, 4)).toBe('尚未统计');
  });
});

describe('analysis scheduling', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('debounces 180 ms and drops a stale answer', async () => {
    const answers: ((n: number) => void)[] = [];
    const applied: number[] = [];
    const scheduler = createAnalysisScheduler(
      () => new Promise<number>((resolve) => answers.push(resolve)),
      (n) => applied.push(n),
      () => {},
      () => {},
    );
    scheduler.request();
    vi.advanceTimersByTime(100);
    scheduler.request(true);
    vi.advanceTimersByTime(179);
    expect(answers.length).toBe(0);
    vi.advanceTimersByTime(1);
    expect(answers.length).toBe(1);
    const second = scheduler.analyseNow();
    answers[1](2);
    await second;
    answers[0](1);
    await Promise.resolve();
    expect(applied).toEqual([2]);
  });

  it('shows a toast only for analyses the teacher started', async () => {
    const toasts: boolean[] = [];
    const scheduler = createAnalysisScheduler(
      () => Promise.reject(new Error('x')),
      () => {},
      (_, withToast) => toasts.push(withToast),
      () => {},
    );
    await scheduler.analyseNow(false);
    scheduler.request(true);
    await vi.advanceTimersByTimeAsync(180);
    expect(toasts).toEqual([false, true]);
  });
});
