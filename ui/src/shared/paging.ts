/** Paging of a list shown `pageSize` items at a time; pages count from 1. */
export function pager(pageSize: number) {
  const pageCount = (shown: number): number => Math.max(1, Math.ceil(shown / pageSize));
  return {
    pageSize,
    pageCount,
    /** The page to show once the list holds `shown` items: never past the last page. */
    clampPage: (page: number, shown: number): number => Math.min(Math.max(1, page), pageCount(shown)),
    pageOf: <T>(items: readonly T[], page: number): T[] => {
      const start = (page - 1) * pageSize;
      return items.slice(start, start + pageSize);
    },
    /** Positions (from 1) of the page's first and last item; both 0 for an empty list. */
    pageRange: (page: number, shown: number): { first: number; last: number } => ({
      first: shown === 0 ? 0 : (page - 1) * pageSize + 1,
      last: Math.min(page * pageSize, shown),
    }),
  };
}
