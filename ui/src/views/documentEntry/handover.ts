// Hands recognised questions to the batch-import review as its single review draft. The old
// review draft is deleted only after everything that could make the new one fail was checked.
import type { JSONContent } from '@tiptap/core';
import type {
  QuestionDraftApi,
  RichContentApi,
  WordImportDraftItemApi,
  WordImportDraftPayloadApi,
  WordImportDraftRecordApi,
} from '@/shared/api';
import { newNodeId } from '@/components/richText/nodeIds';
import { toErrorMessage } from '@/shared/api/errors';
import {
  DOCUMENT_ENTRY_PARSER_VERSION,
  DOCUMENT_ENTRY_SOURCE_FILE_NAME,
  editorBlocks,
  richContentFromNodes,
  type RecognitionIssue,
  type RecognitionResult,
  type RecognizedQuestion,
} from './documentTemplateRecognition';

export const REVIEW_ITEM_LIMIT = 5000;
export const DIAGNOSTIC_MAX_CHARACTERS = 4000;
export const REVIEW_ROUTE = { path: '/word-import', query: { source: 'document-entry' } } as const;

/** Why these questions cannot go to the review in one draft, or null. */
export function reviewLimitProblem(questionCount: number): string | null {
  return questionCount > REVIEW_ITEM_LIMIT
    ? `本次识别到 ${questionCount} 道题，一次最多转入 ${REVIEW_ITEM_LIMIT} 道题审查，请把文档拆分后分批识别。`
    : null;
}

const CONTROL_CHARACTERS = /[\u0000-\u001f\u007f-\u009f]/g;
const CLOSING_STOP = /[。；;.]+$/u;

/** The issues as one review note the draft store accepts: no control characters, 4000 characters at most. */
export function diagnosticText(issues: readonly RecognitionIssue[]): string | null {
  if (issues.length === 0) return null;
  // Each message ends with its own stop; joined, only the last one keeps it.
  const text = `${issues
    .map((issue) => `第 ${issue.line} 行：${issue.message.replace(CLOSING_STOP, '')}`)
    .join('；')}。`.replace(CONTROL_CHARACTERS, ' ');
  if (text.length <= DIAGNOSTIC_MAX_CHARACTERS) return text;
  return [...text].slice(0, DIAGNOSTIC_MAX_CHARACTERS).join('');
}

function itemStatus(issues: readonly RecognitionIssue[]): WordImportDraftItemApi['status'] {
  if (issues.some((issue) => issue.severity === 'error')) return 'error';
  return issues.length > 0 ? 'warning' : 'ok';
}

function renumberImages(node: JSONContent, seen: Set<string>): boolean {
  let changed = false;
  if (node.type === 'image') {
    const nodeId = node.attrs?.nodeId;
    if (typeof nodeId === 'string' && nodeId !== '') {
      if (seen.has(nodeId)) {
        const fresh = newNodeId();
        node.attrs = { ...node.attrs, nodeId: fresh };
        seen.add(fresh);
        changed = true;
      } else seen.add(nodeId);
    }
  }
  for (const child of node.content ?? []) changed = renumberImages(child, seen) || changed;
  return changed;
}

/**
 * The content with a fresh node id for every picture whose id was already met in the draft: a
 * picture pasted twice must not reach the store as two uses of one node.
 */
export function withFreshImageNodeIds(content: RichContentApi, seen: Set<string>): RichContentApi {
  const blocks = editorBlocks(content);
  if (!blocks) return content;
  const copies = structuredClone(blocks);
  return copies.map((block) => renumberImages(block, seen)).some(Boolean) ? richContentFromNodes(copies) : content;
}

export interface ItemPlace {
  subjectId: string;
  chapterId: string;
}

function itemPayload(question: RecognizedQuestion, place: ItemPlace, seen: Set<string>): QuestionDraftApi {
  const { draft } = question;
  const stem = withFreshImageNodeIds(draft.stem, seen);
  const options = draft.options.map((option) => ({ ...option, content: withFreshImageNodeIds(option.content, seen) }));
  return {
    id: null,
    questionId: null,
    type: draft.type,
    stem,
    options,
    answer: withFreshImageNodeIds(draft.answer, seen),
    explanation: withFreshImageNodeIds(draft.explanation, seen),
    subjectId: place.subjectId,
    chapterId: place.chapterId,
    tagIds: [],
    resourceRefs: [],
    baseContentVersion: null,
  };
}

/** The review draft made of recognised questions; global issues are not carried over. */
export function buildReviewDraftPayload(
  result: RecognitionResult,
  documentJsonText: string,
  place: ItemPlace,
): WordImportDraftPayloadApi {
  const seen = new Set<string>();
  const items: WordImportDraftItemApi[] = result.questions.map((question) => ({
    id: newNodeId(),
    ordinal: question.ordinal,
    selected: true,
    payload: itemPayload(question, place, seen),
    status: itemStatus(question.issues),
    diagnostic: diagnosticText(question.issues),
    duplicateKind: 'none',
    candidate: null,
    action: null,
    needsCheck: true,
    checkError: null,
  }));
  return {
    schemaVersion: 1,
    sourceFileName: DOCUMENT_ENTRY_SOURCE_FILE_NAME,
    sourceFileSize: new TextEncoder().encode(documentJsonText).length,
    parserVersion: DOCUMENT_ENTRY_PARSER_VERSION,
    importSessionId: null,
    sourceItemCount: items.length,
    omittedItemCount: 0,
    activeItemId: items[0]?.id ?? null,
    items,
  };
}

export interface HandOverSteps {
  getWordImportDraft(): Promise<WordImportDraftRecordApi | null>;
  deleteWordImportDraft(): Promise<unknown>;
  saveWordImportDraft(payload: WordImportDraftPayloadApi): Promise<unknown>;
  /** Asks whether the unfinished review of that source may be replaced. */
  confirmReplace(sourceFileName: string): Promise<boolean>;
  /** Deletes the document draft; a failure here loses nothing, the review draft is safe. */
  discardDocumentDraft(): Promise<void>;
  adjustPendingDraftCount(delta: number): void;
  clearDirty(): void;
  openReview(): Promise<unknown>;
  warning(text: string): void;
  error(text: string): void;
}

/**
 * Replaces the review draft with the payload and removes the document draft, in that order. The
 * document draft must already be saved; it stays whenever the review draft is not stored.
 */
export async function handOverToReview(
  payload: WordImportDraftPayloadApi,
  steps: HandOverSteps,
): Promise<'done' | 'declined' | 'failed'> {
  try {
    const existing = await steps.getWordImportDraft();
    if (existing) {
      if (!(await steps.confirmReplace(existing.payload.sourceFileName))) return 'declined';
      await steps.deleteWordImportDraft();
      steps.adjustPendingDraftCount(-1);
    }
    await steps.saveWordImportDraft(payload);
    steps.adjustPendingDraftCount(1);
    steps.clearDirty();
  } catch (failure) {
    steps.error(toErrorMessage(failure, '识别结果无法转入审查页，原始文档草稿仍然保留。'));
    return 'failed';
  }
  try {
    await steps.discardDocumentDraft();
  } catch (failure) {
    steps.warning(toErrorMessage(failure, '识别结果已经安全保存，但原始文档草稿暂时没有清理。'));
  }
  try {
    await steps.openReview();
  } catch (failure) {
    steps.error(toErrorMessage(failure, '识别结果无法转入审查页，原始文档草稿仍然保留。'));
    return 'failed';
  }
  return 'done';
}
