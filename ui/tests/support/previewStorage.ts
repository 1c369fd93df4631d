import type { QuestionDraftApi } from '@/shared/api';
import { createPreviewBackend } from '@/preview';

/** Local storage with a quota in UTF-16 units, a log of writes, and other tabs' change events. */
export class StorageDouble {
  readonly items = new Map<string, string>();
  readonly writes: string[] = [];
  quota = Infinity;
  private listeners: Array<(key: string | null) => void> = [];

  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    const others = [...this.items].reduce((sum, [k, v]) => sum + (k === key ? 0 : k.length + v.length), 0);
    if (others + key.length + value.length > this.quota) throw new Error('QuotaExceededError');
    this.items.set(key, value);
    this.writes.push(key);
  }

  removeItem(key: string): void {
    this.items.delete(key);
    this.writes.push(key);
  }

  subscribe = (listener: (key: string | null) => void) => void this.listeners.push(listener);

  /** Another tab wrote `value` under `key`. */
  otherTabWrites(key: string, value: string): void {
    this.items.set(key, value);
    this.listeners.forEach((listener) => listener(key));
  }

  json(key: string): unknown {
    const text = this.items.get(key);
    return text === undefined ? undefined : JSON.parse(text);
  }
}

export const LOAD_TIME = Date.UTC(2026, 0, 15, 8);

/** A clock the test moves by hand. */
export function fakeClock(start = LOAD_TIME) {
  let time = start;
  return { now: () => time, advance: (ms: number) => void (time += ms) };
}

// Seeded chance, so identifiers and draws repeat from run to run.
export function seededRandom(seed = 1): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

/** A preview on `storage` with a fake clock and seeded chance. */
export function previewOn(storage: StorageDouble | null = new StorageDouble(), clock = fakeClock()) {
  const backend = createPreviewBackend({
    storage,
    now: clock.now,
    random: seededRandom(),
    subscribe: storage?.subscribe,
  });
  return { backend, storage: storage!, clock };
}

/** What a failing call threw. */
export async function failure(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    () => {
      throw new Error('expected a failure');
    },
    (error: unknown) => error,
  );
}

const content = (text: string) => ({ schemaVersion: 1, html: `<p>${text}</p>`, plainText: text });

/** A new fill-in question in the first chapter of the seed. */
export function newDraft(overrides: Partial<QuestionDraftApi> = {}): QuestionDraftApi {
  return {
    id: null,
    questionId: null,
    type: 'fill_blank',
    stem: content('新的题干____。'),
    options: [],
    answer: content('答案'),
    explanation: content(''),
    subjectId: 'subject-education',
    chapterId: 'chapter-edu-1',
    tagIds: [],
    resourceRefs: [],
    baseContentVersion: null,
    ...overrides,
  };
}
