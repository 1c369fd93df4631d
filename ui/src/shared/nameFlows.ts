// Create, rename and delete of named items, as every area's views run them: ask, check, send,
// tell. The dialogs come in as functions, so this stays free of Element Plus.
import { notifyFailure, type Notifier } from '@/shared/feedback/notifier';
import { sameName } from '@/shared/text';

/** One create or rename, as the views run it. */
export interface NameChange<R> {
  /** Asks for the name; null when the prompt was cancelled. The answer is already normalised. */
  ask(): Promise<string | null>;
  /** For a rename, the current name: an answer with the same key sends nothing. */
  current?: string;
  /** Whether another item in scope already has the name. */
  taken(name: string): boolean;
  duplicateWarning: string;
  send(name: string): Promise<R>;
  success(name: string): string;
  fallback: string;
}

/** The stored name and the command's answer, or null when nothing was stored. */
export async function runNameChange<R>(
  change: NameChange<R>,
  notify: Notifier,
): Promise<{ name: string; answer: R } | null> {
  const name = await change.ask();
  if (name === null) return null;
  if (change.current !== undefined && sameName(name, change.current)) return null;
  if (change.taken(name)) {
    notify.warning(change.duplicateWarning);
    return null;
  }
  try {
    const answer = await change.send(name);
    notify.success(change.success(name));
    return { name, answer };
  } catch (failure) {
    notifyFailure(notify, failure, change.fallback);
    return null;
  }
}

export interface Deletion {
  /** Why the deletion is not allowed, shown instead of asking; null when it is allowed. */
  blocked?: string | null;
  showBlocked?(reason: string): Promise<void>;
  confirm(): Promise<boolean>;
  send(): Promise<unknown>;
  success: string;
  fallback: string;
}

/** True when the item was deleted. */
export async function runDeletion(deletion: Deletion, notify: Notifier): Promise<boolean> {
  if (deletion.blocked) {
    await deletion.showBlocked?.(deletion.blocked);
    return false;
  }
  if (!(await deletion.confirm())) return false;
  try {
    await deletion.send();
    notify.success(deletion.success);
    return true;
  } catch (failure) {
    notifyFailure(notify, failure, deletion.fallback);
    return false;
  }
}

/** Create commands answer the new id as a JSON string; anything else is no id. */
export function createdId(answer: unknown): string | null {
  return typeof answer === 'string' && answer !== '' ? answer : null;
}
