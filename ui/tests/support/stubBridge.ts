import { vi } from 'vitest';
import type { KevranoHostBridge } from '@/shared/api';

export interface StubBridge extends KevranoHostBridge {
  calls: Array<{ cmd: string; args: unknown }>;
  emit(event: string, payload: unknown): void;
}

type Answer = (args: unknown) => unknown;

/**
 * Puts a fake shell bridge on `window`. `answers` maps a command name to its answer;
 * a thrown value becomes the rejection. Unknown commands reject as the shell does.
 */
export function installStubBridge(answers: Record<string, Answer> = {}): StubBridge {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const bridge: StubBridge = {
    calls: [],
    invoke: vi.fn(async (cmd: string, args?: object) => {
      bridge.calls.push({ cmd, args });
      const answer = answers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      return answer(args);
    }),
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    }),
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
  };
  const target = typeof window === 'undefined' ? {} : window;
  vi.stubGlobal('window', Object.assign(target, { __KEVRANO__: bridge }));
  return bridge;
}

export function removeStubBridge(): void {
  if (typeof window !== 'undefined') delete (window as { __KEVRANO__?: unknown }).__KEVRANO__;
  vi.unstubAllGlobals();
}
