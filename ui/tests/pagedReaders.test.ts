import { describe, expect, it } from 'vitest';
import type { PageApi, QuestionApi, QuestionFiltersApi } from '@/shared/api';
import {
  PaperHistoryReadError,
  QuestionPageReadError,
  readAllPaperPages,
  readAllQuestionPages,
} from '@/shared/pagedReaders';

type Page = PageApi<{ id: string }>;
const rows = (from: number, count: number) => Array.from({ length: count }, (_, i) => ({ id: `p${from + i}` }));

function lister(pages: ((page: number, size: number) => Page)[]) {
  return async (filters: { page: number; pageSize: number }) => pages[filters.page - 1](filters.page, filters.pageSize);
}

const questionFilters = {
  keyword: '',
  subjectId: null,
  chapterId: null,
  type: null,
  tagIds: ['t'],
  tagMatchMode: 'all',
  usage: 'all',
  deleted: false,
  page: 1,
  pageSize: 20,
} as QuestionFiltersApi;

describe('paged readers', () => {
  it('reads an empty list at once and a list of two pages', async () => {
    const list = lister([(page, size) => ({ items: [], total: 0, page, pageSize: size })]);
    expect(await readAllPaperPages(list as never, { keyword: '', status: 'all' })).toEqual([]);
    const two = lister([
      (page, size) => ({ items: rows(0, 2), total: 3, page, pageSize: size }),
      (page, size) => ({ items: rows(2, 1), total: 3, page, pageSize: size }),
    ]);
    expect((await readAllPaperPages(two as never, { keyword: '', status: 'all' }, { pageSize: 2 })).length).toBe(3);
  });

  const failures: [string, PagedCase, string, string][] = [
    ['parameter', { options: { pageSize: 101 } }, '历史试卷分页读取参数无效。', 'PAPER_HISTORY_PAGE_RESPONSE_INVALID'],
    [
      'invalid page',
      { pages: [(p, s) => ({ items: [], total: -1, page: p, pageSize: s })] },
      '历史试卷返回了无效的分页数据，请重试。',
      'PAPER_HISTORY_PAGE_RESPONSE_INVALID',
    ],
    [
      'too many',
      {
        pages: [(p, s) => ({ items: rows(0, 2), total: 5, page: p, pageSize: s })],
        options: { pageSize: 2, maxPages: 2 },
      },
      '历史试卷超过安全读取上限（50000 份或 2 页），请先缩小查询范围。',
      'PAPER_HISTORY_PAGE_LIMIT_EXCEEDED',
    ],
    [
      'changed',
      {
        pages: [
          (p, s) => ({ items: rows(0, 2), total: 3, page: p, pageSize: s }),
          (p, s) => ({ items: rows(2, 1), total: 4, page: p, pageSize: s }),
        ],
        options: { pageSize: 2 },
      },
      '读取期间历史试卷发生变化，请重新加载。',
      'PAPER_HISTORY_PAGE_DATA_CHANGED',
    ],
    [
      'order changed',
      {
        pages: [
          (p, s) => ({ items: rows(0, 2), total: 3, page: p, pageSize: s }),
          (p, s) => ({ items: rows(1, 1), total: 3, page: p, pageSize: s }),
        ],
        options: { pageSize: 2 },
      },
      '读取期间历史试卷顺序发生变化，请重新加载。',
      'PAPER_HISTORY_PAGE_DATA_CHANGED',
    ],
    [
      'incomplete',
      { pages: [(p, s) => ({ items: rows(0, 1), total: 3, page: p, pageSize: s })], options: { pageSize: 2 } },
      '历史试卷分页数据不完整，请重新加载。',
      'PAPER_HISTORY_PAGE_DATA_CHANGED',
    ],
  ];
  interface PagedCase {
    pages?: ((page: number, size: number) => Page)[];
    options?: { pageSize?: number; maxPages?: number; maxItems?: number };
  }
  it.each(failures)('fails the history read on %s', async (_, c, message, code) => {
    const read = readAllPaperPages(lister(c.pages ?? []) as never, { keyword: '', status: 'all' }, c.options);
    await expect(read).rejects.toBeInstanceOf(PaperHistoryReadError);
    await expect(read).rejects.toMatchObject({ message, code, name: 'PaperHistoryReadError' });
  });

  it('refuses a total beyond the pages allowed before reading on', async () => {
    let calls = 0;
    const list = async (f: { page: number; pageSize: number }) => {
      calls += 1;
      return { items: rows(f.page * 10, 1), total: 2, page: f.page, pageSize: 1 };
    };
    const read = readAllQuestionPages(list as never, questionFilters, { pageSize: 1, maxPages: 1 });
    await expect(read).rejects.toMatchObject({
      message: '符合条件的题目超过安全读取上限（50000 道），请缩小学科、章节或题型范围。',
      code: 'QUESTION_PAGE_LIMIT_EXCEEDED',
    });
    expect(calls).toBe(1);
  });

  it('sends the question reader a fresh copy of the tags each time', async () => {
    const seen: string[][] = [];
    const list = async (f: QuestionFiltersApi): Promise<PageApi<QuestionApi>> => {
      seen.push(f.tagIds);
      return { items: rows(f.page, 1) as QuestionApi[], total: 2, page: f.page, pageSize: 1 };
    };
    await readAllQuestionPages(list, questionFilters, { pageSize: 1 });
    expect(seen[0]).not.toBe(seen[1]);
    expect(seen[0]).not.toBe(questionFilters.tagIds);
    const failed = readAllQuestionPages(list, questionFilters, { maxPages: 0 });
    await expect(failed).rejects.toBeInstanceOf(QuestionPageReadError);
    await expect(failed).rejects.toMatchObject({ message: '分页读取参数无效。' });
  });
});
