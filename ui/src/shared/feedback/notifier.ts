import { toErrorMessage } from '@/shared/api';

/** Where short notices go: the page's toasts, or a recorder in tests. */
export interface Notifier {
  success(text: string): void;
  warning(text: string): void;
  error(text: string): void;
}

/** The one way a failure is shown: its own message, else the fallback. */
export function notifyFailure(notify: Pick<Notifier, 'error'>, failure: unknown, fallback: string): void {
  notify.error(toErrorMessage(failure, fallback));
}
