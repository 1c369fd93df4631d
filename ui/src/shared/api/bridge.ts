// The object the desktop shell injects into the page before any script runs.
export interface KevranoHostBridge {
  invoke(cmd: string, args?: object, options?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  // The data root held a database as the program started: the start will most likely end on the bank.
  bankExpected?: boolean;
  // The desktop this build is for, which the page's texts name.
  desktop?: 'linux' | 'windows';
}

declare global {
  interface Window {
    __KEVRANO__?: KevranoHostBridge;
  }
}

export type CommandArgs = Record<string, unknown>;

export const BROWSER_UNSUPPORTED_PREFIX = '当前浏览器预览不支持命令：';

/** The bridge, or null in an ordinary browser. Looked up on every call, never cached. */
export function hostBridge(): KevranoHostBridge | null {
  if (typeof window === 'undefined') return null;
  const bridge = window.__KEVRANO__;
  return bridge && typeof bridge.invoke === 'function' ? bridge : null;
}

export function hasHostBridge(): boolean {
  return hostBridge() !== null;
}

export function bankExpected(): boolean {
  return hostBridge()?.bankExpected === true;
}

export function invokeCommand<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) return Promise.reject(new Error(BROWSER_UNSUPPORTED_PREFIX + command));
  const answer = bridge.invoke(command, args) as Promise<T>;
  countUntilAnswered(answer);
  return answer;
}

// Commands sent and not answered yet: the start-up marks wait until the page's first requests
// are all answered.
let unanswered = 0;
let waitingForAnswers: Array<() => void> = [];

function countUntilAnswered(answer: Promise<unknown>): void {
  unanswered += 1;
  const done = () => {
    unanswered -= 1;
    if (unanswered > 0) return;
    const waiting = waitingForAnswers;
    waitingForAnswers = [];
    waiting.forEach((resolve) => resolve());
  };
  answer.then(done, done);
}

/** Resolves once no command sent through invokeCommand waits for its answer. */
export function allCommandsAnswered(): Promise<void> {
  if (unanswered === 0) return Promise.resolve();
  return new Promise((resolve) => waitingForAnswers.push(resolve));
}

/** Subscribes to a shell event; without the bridge nothing is ever delivered. */
export function listenHostEvent(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const bridge = hostBridge();
  if (!bridge || typeof bridge.listen !== 'function') return Promise.resolve(() => {});
  return bridge.listen(event, handler);
}
