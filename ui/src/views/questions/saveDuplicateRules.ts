import type { QuestionDraftApi, QuestionDuplicateCandidateApi, QuestionDuplicateCheckApi } from '@/shared/api';

/** What the user makes of a duplicate found before saving. */
export type DuplicateChoice = 'skip' | 'overwrite' | 'keep';

export interface DuplicatePrompt {
  title: string;
  message: string;
  /** The bank's question next to the one being saved: heading, tag and its preview line. */
  candidateHeading: string;
  candidateTag: string;
  candidateText: string;
  candidate: QuestionDuplicateCandidateApi;
}

export const DUPLICATE_CHOICES: readonly { key: DuplicateChoice; text: string }[] = [
  { key: 'skip', text: '跳过此题' },
  { key: 'overwrite', text: '覆盖原题' },
  { key: 'keep', text: '继续保留' },
];

/**
 * The choices for a draft: a question being edited is already the original, so overwriting the
 * candidate would put its edits onto another question and leave it unchanged.
 */
export function duplicateChoicesFor(draft: QuestionDraftApi): readonly { key: DuplicateChoice; text: string }[] {
  return draft.questionId ? DUPLICATE_CHOICES.filter((choice) => choice.key !== 'overwrite') : DUPLICATE_CHOICES;
}

/** The prompt to show before saving, or null when the check found nothing to ask about. */
export function duplicatePromptOf(check: QuestionDuplicateCheckApi): DuplicatePrompt | null {
  const candidate = check.candidate;
  if (check.status === 'none' || !candidate) return null;
  const kind = check.status === 'exact' ? '完全重复' : '疑似重复';
  return {
    title: check.status === 'exact' ? '发现完全重复题目' : '发现疑似重复题目',
    message: `系统根据题干、选项和答案判断为${kind}，请决定如何处理。`,
    candidateHeading: '题库中的相似题',
    candidateTag: check.status === 'exact' ? '完全重复' : `相似度 ${candidate.similarityPercent}%`,
    candidateText: `${candidate.stemPreview}（${candidate.subjectName} / ${candidate.chapterName}）`,
    candidate,
  };
}

/**
 * The draft to save for the user's choice; null means nothing is saved. Overwriting writes the
 * draft onto the candidate at the version the check saw, so a change made since then conflicts.
 */
export function draftForChoice(
  draft: QuestionDraftApi,
  choice: DuplicateChoice | null,
  candidate: QuestionDuplicateCandidateApi,
): QuestionDraftApi | null {
  if (choice === 'keep') return draft;
  if (choice === 'overwrite' && !draft.questionId)
    return { ...draft, questionId: candidate.id, baseContentVersion: candidate.contentVersion };
  return null;
}
