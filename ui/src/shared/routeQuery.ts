/** A query value counts only when it is one text. */
export function queryText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}
