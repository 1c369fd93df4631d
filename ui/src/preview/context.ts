// What every area's methods work on.
import type { MemoryState, PersistedState } from './state';
import type { PreviewRuntime } from './rules';

export interface PreviewContext {
  state: PersistedState;
  memory: MemoryState;
  runtime: PreviewRuntime;
  /** When the preview module loaded; the seed and "recently unused" count from it. */
  loadTime: number;
  now(): number;
  uuid(): string;
  /** Writes the persisted state, or puts it back and throws the browser's error. */
  save(): void;
}
