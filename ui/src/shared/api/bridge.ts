// The object the desktop shell injects into the page before any script runs.
export interface KevranoHostBridge {
  invoke(cmd: string, args?: object, options?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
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

export function invokeCommand<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) return Promise.reject(new Error(BROWSER_UNSUPPORTED_PREFIX + command));
  return bridge.invoke(command, args) as Promise<T>;
}

/** Subscribes to a shell event; without the bridge nothing is ever delivered. */
export function listenHostEvent(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const bridge = hostBridge();
  if (!bridge || typeof bridge.listen !== 'function') return Promise.resolve(() => {});
  return bridge.listen(event, handler);
}
