// Rules every area of the browser preview shares: failures, names, order lists, sample digests,
// canonical JSON, identifiers and the clock.
import type { TaxonomyOrderItemApi } from '@/shared/api/types';
import { countCharacters, localNameKey, normalizeTaxonomyName } from '@/shared/text';

export interface PreviewFailure {
  code: string;
  message: string;
}

/** Throws the core's failure shape; VALIDATION_ERROR unless a rule names another code. */
export function fail(message: string, code = 'VALIDATION_ERROR'): never {
  throw { code, message } satisfies PreviewFailure;
}

export const nameKey = localNameKey;

/** The name as stored, or the area's refusal. */
export function checkedName(text: unknown, label: string, limit: number): string {
  const name = normalizeTaxonomyName(typeof text === 'string' ? text : '');
  if (name === '') fail(`${label}名称不能为空。`);
  if (countCharacters(name) > limit) fail(`${label}名称不能超过 ${limit} 个字符。`);
  return name;
}

export function sameNameExists(name: string, scope: ReadonlyArray<{ id: string; name: string }>, exceptId?: string) {
  const key = nameKey(name);
  return scope.some((item) => item.id !== exceptId && nameKey(item.name) === key);
}

export const isSafeInteger = (value: unknown): value is number => Number.isSafeInteger(value);
export const isText = (value: unknown): value is string => typeof value === 'string';
export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
/** Absent and null read alike, as the core's record readers take optional fields. */
export const isPresent = <T>(value: T | null | undefined): value is T => value !== null && value !== undefined;

/** The order list's refusal, or the map of new sort values by id. */
export function checkedOrder(
  items: readonly TaxonomyOrderItemApi[],
  currentIds: readonly string[],
  label: string,
): Map<string, number> {
  const list = Array.isArray(items) ? items : [];
  const ids = new Set(list.map((item) => item?.id));
  const orders = new Set(list.map((item) => item?.sortOrder));
  if (ids.size !== list.length || orders.size !== list.length) fail('排序列表包含重复 ID 或重复排序值。');
  if (list.some((item) => !isSafeInteger(item.sortOrder) || item.sortOrder < 0)) {
    fail('排序值必须是互不重复的非负整数。');
  }
  if (ids.size !== currentIds.length || currentIds.some((id) => !ids.has(id))) {
    fail(`${label}列表已发生变化，请刷新页面后重新排序。`);
  }
  return new Map(list.map((item) => [item.id, item.sortOrder]));
}

/** FNV-1a over code points, eight hex digits written eight times: a stand-in for SHA-256. */
export function sampleDigest(text: string): string {
  let hash = 2166136261;
  for (const c of text) {
    hash ^= c.codePointAt(0)!;
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return (hash >>> 0).toString(16).padStart(8, '0').repeat(8);
}

/** JSON with object keys sorted, so equal records give equal texts. */
export function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`;
  if (isRecord(value)) {
    const keys = Object.keys(value)
      .filter((key) => value[key] !== undefined)
      .sort((a, b) => a.localeCompare(b));
    return `{${keys.map((key) => `${JSON.stringify(key)}:${canonicalJson(value[key])}`).join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}

const CANONICAL_UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
export const isCanonicalUuid = (value: unknown): value is string => isText(value) && CANONICAL_UUID.test(value);

/** The clock and the chance behind every new identifier, replaceable in tests. */
export interface PreviewRuntime {
  now(): number;
  random(): number;
}

/** A version 4 UUID drawn from the runtime's chance. */
export function newUuid(runtime: PreviewRuntime): string {
  const hex = Array.from({ length: 32 }, () => Math.floor(runtime.random() * 16).toString(16));
  hex[12] = '4';
  hex[16] = ((parseInt(hex[16], 16) & 3) | 8).toString(16);
  const text = hex.join('');
  return `${text.slice(0, 8)}-${text.slice(8, 12)}-${text.slice(12, 16)}-${text.slice(16, 20)}-${text.slice(20)}`;
}

/** The UTF-8 length of a text, without encoding it; a lone surrogate counts as U+FFFD. */
export function utf8Size(text: string): number {
  let size = text.length;
  for (let at = 0; at < text.length; at += 1) {
    const unit = text.charCodeAt(at);
    if (unit < 0x80) continue;
    if (unit < 0x800) size += 1;
    else if (unit >= 0xd800 && unit <= 0xdbff && at + 1 < text.length) {
      const next = text.charCodeAt(at + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        size += 2;
        at += 1;
        continue;
      }
      size += 2;
    } else size += 2;
  }
  return size;
}

/** A deep copy of a JSON record, so callers never hold the preview's own objects. */
export function copy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}
