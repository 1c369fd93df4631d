import { getCurrentScope, onScopeDispose, ref } from 'vue';
import { toErrorMessage, type QuestionDraftApi, type QuestionDraftRecordApi } from '@/shared/api';
import { notifyFailure, type Notifier } from '@/shared/feedback/notifier';
import {
  AUTOSAVE_INTERVAL_MS,
  autosaveStep,
  draftFingerprint,
  draftIsBlank,
  restoreOfferOf,
  type RestoreChoice,
  type RestoreOffer,
} from './questionDraftRules';

export interface QuestionDraftClient {
  getQuestionDraft(questionId?: string | null): Promise<QuestionDraftRecordApi | null>;
  saveQuestionDraft(draft: QuestionDraftApi): Promise<QuestionDraftRecordApi>;
  deleteQuestionDraft(questionId?: string | null): Promise<unknown>;
}

type KeyTarget = Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;

export interface QuestionDraftAutosaveOptions {
  client: QuestionDraftClient;
  /** The editor's question as a draft, or null while nothing can be edited. */
  current: () => QuestionDraftApi | null;
  /** The editor holds changes that the stored question does not. */
  dirty: () => boolean;
  askRestore: (offer: RestoreOffer) => Promise<RestoreChoice | null>;
  adjustPendingDraftCount: (delta: number) => void;
  notify: Notifier;
  intervalMs?: number;
  /** Where Ctrl+S is heard; null to leave the keyboard alone. */
  keyTarget?: KeyTarget | null;
}

export function isSaveShortcut(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 's';
}

/**
 * The question editor's draft of one question (or of the new question): offered back when the
 * editor opens, saved every minute while it holds changes and on Ctrl+S, deleted when the content
 * is blank or the question itself is saved. Writes run one after another, so a delete is never
 * overtaken by an older save.
 */
export function useQuestionDraftAutosave(options: QuestionDraftAutosaveOptions) {
  const { client, notify } = options;
  /** The restored draft was made before the question last changed. */
  const stale = ref(false);
  /** Why the stored draft could not be read; autosave stays off so as not to overwrite it. */
  const readFailure = ref('');

  let ready = false;
  let questionId: string | null = null;
  let stored = false;
  let lastStored: string | null = null;
  let openCount = 0;
  let queue: Promise<void> = Promise.resolve();

  function enqueue(task: () => Promise<void>): Promise<void> {
    const next = queue.then(task);
    queue = next.catch(() => undefined);
    return next;
  }

  function noteStored(): void {
    if (!stored) options.adjustPendingDraftCount(1);
    stored = true;
  }

  /** Deletes this question's draft; the failure, or null once it is gone. */
  async function deleteStored(): Promise<unknown> {
    try {
      await client.deleteQuestionDraft(questionId);
    } catch (failure) {
      return failure ?? new Error();
    }
    if (stored) options.adjustPendingDraftCount(-1);
    stored = false;
    lastStored = null;
    return null;
  }

  /**
   * Reads the draft of the opened question and offers it back; `apply` puts a payload into the
   * editor. Closing the offer without a choice keeps and restores the draft.
   */
  async function open(id: string | null, apply: (payload: QuestionDraftApi) => Promise<void> | void): Promise<void> {
    const mine = ++openCount;
    ready = false;
    stored = false;
    lastStored = null;
    stale.value = false;
    readFailure.value = '';
    questionId = id;
    let record: QuestionDraftRecordApi | null;
    try {
      record = await client.getQuestionDraft(id);
    } catch (failure) {
      if (mine !== openCount) return;
      readFailure.value = toErrorMessage(failure, '无法读取草稿。');
      notify.error('未保存的草稿无法读取；为避免覆盖，本页暂停自动保存草稿。');
      return;
    }
    if (mine !== openCount) return;
    if (record) {
      stored = true;
      const choice = await options.askRestore(restoreOfferOf(record));
      if (mine !== openCount) return;
      const kept = choice !== 'discard' || (await deleteStored()) !== null;
      if (kept) {
        if (choice === 'discard') notify.error('草稿删除失败。为避免覆盖数据，已恢复这份草稿。');
        await apply(record.payload);
        if (mine !== openCount) return;
        stale.value = record.stale;
        // A stale draft is written again at the next chance, so that it takes the new base version.
        const restored = options.current();
        lastStored = record.stale || !restored ? null : draftFingerprint(restored);
      }
    }
    ready = true;
  }

  function run(forced: boolean): Promise<void> {
    return enqueue(async () => {
      if (!ready) return;
      const draft = options.current();
      if (!draft) return;
      const fingerprint = draftFingerprint(draft);
      const input = {
        dirty: options.dirty(),
        blank: draftIsBlank(draft),
        stored,
        unchanged: fingerprint === lastStored,
        forced,
      };
      const step = autosaveStep(input);
      if (step === 'save') {
        const mine = openCount;
        try {
          await client.saveQuestionDraft(draft);
        } catch (failure) {
          notifyFailure(notify, failure, '草稿保存失败');
          return;
        }
        // The editor moved on to another question meanwhile: its bookkeeping is not this draft's.
        if (mine !== openCount) return;
        noteStored();
        lastStored = fingerprint;
        if (forced) notify.success('草稿已保存');
      } else if (step === 'delete') {
        const failure = await deleteStored();
        if (failure !== null) notifyFailure(notify, failure, '草稿删除失败');
        else if (forced) notify.success('内容为空，已删除草稿');
      } else if (forced) {
        notify.warning(input.blank ? '内容为空，无需保存草稿' : '没有需要保存的修改');
      }
    });
  }

  /** The timer's save: only when something changed since the last one. */
  const tick = () => run(false);
  /** Ctrl+S. */
  const saveNow = () => run(true);

  /** The question itself is stored: its draft has nothing left to keep. */
  function questionSaved(): Promise<void> {
    return enqueue(async () => {
      if (!ready || !stored) return;
      const failure = await deleteStored();
      if (failure !== null) notifyFailure(notify, failure, '草稿删除失败');
    });
  }

  const onKey = (event: Event) => {
    if (!isSaveShortcut(event as KeyboardEvent)) return;
    event.preventDefault();
    void saveNow();
  };
  const timer = setInterval(() => void tick(), options.intervalMs ?? AUTOSAVE_INTERVAL_MS);
  const keyTarget = options.keyTarget === undefined ? window : options.keyTarget;
  keyTarget?.addEventListener('keydown', onKey, true);

  function stop(): void {
    clearInterval(timer);
    keyTarget?.removeEventListener('keydown', onKey, true);
    ++openCount;
    ready = false;
  }
  if (getCurrentScope()) onScopeDispose(stop);

  return { stale, readFailure, open, tick, saveNow, questionSaved, stop };
}
