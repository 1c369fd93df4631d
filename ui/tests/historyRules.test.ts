import { describe, expect, it } from 'vitest';
import type { PaperSummaryApi } from '@/shared/api';
import { chineseOrdinal, filterHistory, historyPager, subjectChoices } from '@/views/history/historyRules';

const DAY = 86_400_000;
const NOW = 1_000 * DAY;
function paper(id: string, over: Partial<PaperSummaryApi> = {}): PaperSummaryApi {
  return {
    id,
    title: id,
    compositionMode: 'manual',
    status: 'draft',
    subjectSummaryText: '',
    questionCount: 0,
    rowVersion: 1,
    createdAt: 0,
    updatedAt: NOW,
    savedAt: null,
    lastSavedAt: null,
    ...over,
  };
}

const papers = [
  paper('Ａ期中', { status: 'saved', savedAt: NOW - 31 * DAY, subjectSummaryText: '数学' }),
  paper('期末 b', { subjectSummaryText: '物理' }),
  paper('old', { updatedAt: NOW - 91 * DAY, subjectSummaryText: '数学' }),
];
const all = { status: 'all', keyword: '', subject: null, time: 'all' } as const;

describe('history filters', () => {
  it.each([
    ['everything', all, ['Ａ期中', '期末 b', 'old']],
    ['saved only', { ...all, status: 'saved' }, ['Ａ期中']],
    ['keyword after NFKC and lower case', { ...all, keyword: ' a期 ' }, ['Ａ期中']],
    ['keyword B', { ...all, keyword: 'B' }, ['期末 b']],
    ['subject', { ...all, subject: '数学' }, ['Ａ期中', 'old']],
    ['30 days by savedAt else updatedAt', { ...all, time: 'month' }, ['期末 b']],
    ['90 days', { ...all, time: 'quarter' }, ['Ａ期中', '期末 b']],
  ] as const)('%s', (_, filters, titles) => {
    expect(filterHistory(papers, filters, NOW).map((p) => p.title)).toEqual(titles);
  });

  it('offers subjects in order of first appearance and clamps the page', () => {
    expect(subjectChoices(papers)).toEqual(['数学', '物理']);
    expect(historyPager.clampPage(3, 51)).toBe(2);
    expect(historyPager.clampPage(3, 0)).toBe(1);
    expect([1, 9, 10, 11, 20, 99].map(chineseOrdinal)).toEqual(['一', '九', '十', '十一', '二十', '九十九']);
  });
});
