/** The most ids one call of a list command takes; larger selections go in several calls. */
export const IDS_PER_CALL = 500;

export function chunked<T>(items: readonly T[], size = IDS_PER_CALL): T[][] {
  const chunks: T[][] = [];
  for (let start = 0; start < items.length; start += size) chunks.push(items.slice(start, start + size));
  return chunks;
}
