import type { QuestionDraftApi, QuestionDraftRecordApi } from '@/shared/api';
import { richContentIsFilled } from '@/components/richText/richContent';
import { formatLastAccess } from '@/shared/dates';

export const AUTOSAVE_INTERVAL_MS = 60_000;

/** Nothing typed into any slot: such a draft is deleted rather than kept. */
export function draftIsBlank(draft: QuestionDraftApi): boolean {
  return (
    !richContentIsFilled(draft.stem) &&
    !richContentIsFilled(draft.answer) &&
    !richContentIsFilled(draft.explanation) &&
    draft.options.every((option) => !richContentIsFilled(option.content))
  );
}

/** What one autosave does with the editor's draft. */
export type AutosaveStep = 'none' | 'save' | 'delete';

export interface AutosaveInput {
  /** The editor holds changes that the question itself does not. */
  dirty: boolean;
  blank: boolean;
  /** A draft of this question is in the database. */
  stored: boolean;
  /** The draft is exactly the stored one. */
  unchanged: boolean;
  /** Ctrl+S: save even when the timer would see nothing new. */
  forced: boolean;
}

export function autosaveStep(input: AutosaveInput): AutosaveStep {
  if (input.blank) return input.stored ? 'delete' : 'none';
  if (!input.dirty) return 'none';
  if (input.unchanged && !input.forced) return 'none';
  return 'save';
}

/** The payload fields that matter for "changed since the last save"; the row's own id does not. */
export function draftFingerprint(draft: QuestionDraftApi): string {
  return JSON.stringify({ ...draft, id: null });
}

export interface RestoreOffer {
  title: string;
  message: string;
  stale: boolean;
}

export const RESTORE_CHOICES = [
  { key: 'discard', text: '放弃草稿' },
  { key: 'restore', text: '恢复草稿' },
] as const;

export type RestoreChoice = (typeof RESTORE_CHOICES)[number]['key'];

export const STALE_DRAFT_NOTICE = '这道题在草稿保存后已被修改，恢复的草稿已过期；保存时将以草稿内容覆盖这些修改。';

export function restoreOfferOf(record: QuestionDraftRecordApi, now: Date = new Date()): RestoreOffer {
  const when = formatLastAccess(record.autosavedAt, now);
  const head = `发现${when} 自动保存的未保存草稿，是否恢复？`;
  return {
    title: '恢复未保存的草稿',
    message: record.stale ? `${head}${STALE_DRAFT_NOTICE}` : head,
    stale: record.stale,
  };
}
