// Reading a whole result set page by page, with the checks that catch a list changing under the
// reader: a changed total, a repeated id, a short page. Two readers share one walk and differ
// only in their texts and codes.
import type { PageApi, PaperFiltersApi, PaperSummaryApi, QuestionApi, QuestionFiltersApi } from '@/shared/api';

export interface PagedReadOptions {
  pageSize?: number;
  maxPages?: number;
  maxItems?: number;
}

const LIMITS = { pageSize: 100, maxPages: 500, maxItems: 50000 } as const;

type Failure = 'parameter' | 'invalidPage' | 'tooMany' | 'changed' | 'orderChanged' | 'incomplete' | 'tooManyPages';

interface ReaderTexts {
  codes: { invalid: string; limit: string; changed: string };
  message(failure: Failure, limits: { maxItems: number; maxPages: number }): string;
}

abstract class PagedReadError extends Error {
  readonly code: string;
  protected constructor(message: string, code: string, name: string) {
    super(message);
    this.code = code;
    this.name = name;
  }
}

export class PaperHistoryReadError extends PagedReadError {
  constructor(message: string, code: string) {
    super(message, code, 'PaperHistoryReadError');
  }
}

export class QuestionPageReadError extends PagedReadError {
  constructor(message: string, code: string) {
    super(message, code, 'QuestionPageReadError');
  }
}

const HISTORY_TEXTS: ReaderTexts = {
  codes: {
    invalid: 'PAPER_HISTORY_PAGE_RESPONSE_INVALID',
    limit: 'PAPER_HISTORY_PAGE_LIMIT_EXCEEDED',
    changed: 'PAPER_HISTORY_PAGE_DATA_CHANGED',
  },
  message: (failure, { maxItems, maxPages }) =>
    ({
      parameter: '历史试卷分页读取参数无效。',
      invalidPage: '历史试卷返回了无效的分页数据，请重试。',
      tooMany: `历史试卷超过安全读取上限（${maxItems} 份或 ${maxPages} 页），请先缩小查询范围。`,
      changed: '读取期间历史试卷发生变化，请重新加载。',
      orderChanged: '读取期间历史试卷顺序发生变化，请重新加载。',
      incomplete: '历史试卷分页数据不完整，请重新加载。',
      tooManyPages: `历史试卷超过安全页数上限（${maxPages} 页），请先缩小查询范围。`,
    })[failure],
};

const QUESTION_TEXTS: ReaderTexts = {
  codes: {
    invalid: 'QUESTION_PAGE_RESPONSE_INVALID',
    limit: 'QUESTION_PAGE_LIMIT_EXCEEDED',
    changed: 'QUESTION_PAGE_DATA_CHANGED',
  },
  message: (failure, { maxItems, maxPages }) =>
    ({
      parameter: '分页读取参数无效。',
      invalidPage: '题库返回了无效的分页数据，请重试。',
      tooMany: `符合条件的题目超过安全读取上限（${maxItems} 道），请缩小学科、章节或题型范围。`,
      changed: '读取期间题库内容发生变化，请重新操作。',
      orderChanged: '读取期间题库顺序发生变化，请重新操作。',
      incomplete: '题库分页数据不完整，请重新操作。',
      tooManyPages: `符合条件的题目超过安全页数上限（${maxPages} 页），请缩小筛选范围。`,
    })[failure],
};

function codeOf(texts: ReaderTexts, failure: Failure): string {
  if (failure === 'parameter' || failure === 'invalidPage') return texts.codes.invalid;
  if (failure === 'tooMany' || failure === 'tooManyPages') return texts.codes.limit;
  return texts.codes.changed;
}

function optionValue(given: number | undefined, fallback: number, max: number): number | null {
  if (given === undefined) return fallback;
  return Number.isSafeInteger(given) && given >= 1 && given <= max ? given : null;
}

async function readAllPages<F extends object, T extends { id: string }>(
  list: (filters: F) => Promise<PageApi<T>>,
  filtersFor: (page: number, pageSize: number) => F,
  options: PagedReadOptions,
  texts: ReaderTexts,
  makeError: (message: string, code: string) => Error,
): Promise<T[]> {
  const pageSize = optionValue(options.pageSize, LIMITS.pageSize, LIMITS.pageSize);
  const maxPages = optionValue(options.maxPages, LIMITS.maxPages, Number.MAX_SAFE_INTEGER);
  const maxItems = optionValue(options.maxItems, LIMITS.maxItems, Number.MAX_SAFE_INTEGER);
  const limits = { maxItems: maxItems ?? LIMITS.maxItems, maxPages: maxPages ?? LIMITS.maxPages };
  const fail = (failure: Failure) => makeError(texts.message(failure, limits), codeOf(texts, failure));
  if (pageSize === null || maxPages === null || maxItems === null) throw fail('parameter');
  const collected: T[] = [];
  const seen = new Set<string>();
  let expectedTotal = 0;
  for (let page = 1; page <= maxPages; page += 1) {
    const answer = await list(filtersFor(page, pageSize));
    const valid =
      answer !== null &&
      typeof answer === 'object' &&
      Number.isSafeInteger(answer.total) &&
      answer.total >= 0 &&
      answer.page === page &&
      answer.pageSize === pageSize &&
      Array.isArray(answer.items) &&
      answer.items.length <= pageSize;
    if (!valid) throw fail('invalidPage');
    if (page === 1) {
      expectedTotal = answer.total;
      if (expectedTotal > maxItems || Math.ceil(expectedTotal / pageSize) > maxPages) throw fail('tooMany');
    } else if (answer.total !== expectedTotal) {
      throw fail('changed');
    }
    for (const item of answer.items) {
      const id = item?.id;
      if (typeof id !== 'string' || id === '' || seen.has(id)) throw fail('orderChanged');
      seen.add(id);
      collected.push(item);
    }
    if (collected.length === expectedTotal) return collected;
    if (collected.length > expectedTotal || answer.items.length < pageSize) throw fail('incomplete');
  }
  throw fail('tooManyPages');
}

export function readAllPaperPages(
  list: (filters: PaperFiltersApi) => Promise<PageApi<PaperSummaryApi>>,
  filters: Pick<PaperFiltersApi, 'keyword' | 'status'>,
  options: PagedReadOptions = {},
): Promise<PaperSummaryApi[]> {
  return readAllPages(
    list,
    (page, pageSize) => ({ keyword: filters.keyword, status: filters.status, page, pageSize }),
    options,
    HISTORY_TEXTS,
    (message, code) => new PaperHistoryReadError(message, code),
  );
}

export function readAllQuestionPages(
  list: (filters: QuestionFiltersApi) => Promise<PageApi<QuestionApi>>,
  filters: QuestionFiltersApi,
  options: PagedReadOptions = {},
): Promise<QuestionApi[]> {
  return readAllPages(
    list,
    (page, pageSize) => ({ ...filters, tagIds: [...filters.tagIds], page, pageSize }),
    options,
    QUESTION_TEXTS,
    (message, code) => new QuestionPageReadError(message, code),
  );
}
