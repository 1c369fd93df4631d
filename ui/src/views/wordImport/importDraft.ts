// The review draft as saved: the payload built from the page state, its items read back, and
// which parser version a restored draft is expected to carry.
import type {
  QuestionDraftApi,
  QuestionTypeApi,
  RichContentApi,
  WordImportDraftItemApi,
  WordImportDraftPayloadApi,
} from '@/shared/api';
import { newNodeId } from '@/components/richText/nodeIds';
import { trueFalseAnswerLetter } from '@/components/questions/questionText';
import { trimWhiteSpace } from '@/shared/text';
import {
  DOCUMENT_ENTRY_PARSER_VERSION,
  DOCUMENT_ENTRY_SOURCE_FILE_NAME,
} from '@/views/documentEntry/documentTemplateRecognition';
import { REVIEW_ITEM_LIMIT } from '@/views/documentEntry/handover';
import { itemHasOptions } from './itemChecks';
import { plainRichContent, type ReviewItem, type ReviewResourceRef } from './reviewItems';

export const WORD_PARSER_VERSION = 'w1-ooxml-images-formulas-tables-7';
export const EXCEL_PARSER_VERSION = 'xlsx-text-v2';
export const DRAFT_TOO_LARGE_MESSAGE = `单次批量导入草稿最多保存 ${REVIEW_ITEM_LIMIT} 道题，请拆分来源文件后重试。`;
export const NO_SOURCE_MESSAGE = '没有可保存的批量导入来源文件。';

export interface DraftSource {
  fileName: string;
  fileSize: number;
  parserVersion: string;
  importSessionId: string | null;
  recognizedCount: number;
  omittedCount: number;
  activeItemId: string | null;
}

export function isDocumentEntrySource(fileName: string): boolean {
  return trimWhiteSpace(fileName.normalize('NFKC')).toLocaleLowerCase('zh-CN') === DOCUMENT_ENTRY_SOURCE_FILE_NAME;
}

export function expectedParserVersion(sourceFileName: string): string {
  if (sourceFileName.toLocaleLowerCase('zh-CN').endsWith('.xlsx')) return EXCEL_PARSER_VERSION;
  return isDocumentEntrySource(sourceFileName) ? DOCUMENT_ENTRY_PARSER_VERSION : WORD_PARSER_VERSION;
}

// ---- Resource references ------------------------------------------------------------------------

interface ImageUse {
  resourceId: string;
  nodeId: string | null;
}

const IMG_TAG = /<img\b[^>]*>/giu;

function attribute(tag: string, name: string): string | null {
  const match = new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`, 'iu').exec(tag);
  if (!match) return null;
  return (match[1] ?? match[2])
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');
}

function imagesOf(content: RichContentApi): ImageUse[] {
  return [...content.html.matchAll(IMG_TAG)].flatMap((match) => {
    const resourceId = attribute(match[0], 'data-resource-id');
    if (!resourceId) return [];
    const nodeId = attribute(match[0], 'data-node-id');
    return [{ resourceId, nodeId: nodeId === '' ? null : nodeId }];
  });
}

/** The item's references that its content still uses, in slot and document order. */
export function recomputeResourceRefs(
  item: Pick<ReviewItem, 'stem' | 'options' | 'optionIds' | 'answer' | 'explanation' | 'resourceRefs'>,
): ReviewResourceRef[] {
  const unused = [...item.resourceRefs];
  const kept: ReviewResourceRef[] = [];
  const slots: Array<[ReviewResourceRef['contentSlot'], string | null, RichContentApi]> = [
    ['stem', null, item.stem],
    ...item.options.map((option, index): [ReviewResourceRef['contentSlot'], string | null, RichContentApi] => [
      'option',
      item.optionIds[index] ?? null,
      option,
    ]),
    ['answer', null, item.answer],
    ['explanation', null, item.explanation],
  ];
  for (const [slot, optionId, content] of slots) {
    for (const image of imagesOf(content)) {
      const sameSlot = (ref: ReviewResourceRef) =>
        ref.contentSlot === slot && ref.optionId === optionId && ref.resourceId === image.resourceId;
      let index = image.nodeId === null ? -1 : unused.findIndex((ref) => sameSlot(ref) && ref.nodeId === image.nodeId);
      if (index < 0) index = unused.findIndex(sameSlot);
      if (index >= 0) kept.push(...unused.splice(index, 1));
    }
  }
  return kept;
}

// ---- Payload ------------------------------------------------------------------------------------

/** Option identifiers made to match the options: missing ones added, surplus ones dropped. */
export function matchedOptionIds(item: Pick<ReviewItem, 'options' | 'optionIds'>): string[] {
  return item.options.map((_, index) => item.optionIds[index] ?? newNodeId());
}

/**
 * The answer as the question editor writes it: a true/false answer given as a word ("正确", "对",
 * "√") becomes its option's letter, so that the bank holds one form whichever source it came from.
 */
function bankAnswer(item: ReviewItem, optionIds: readonly string[]): RichContentApi {
  if (item.type !== 'true_false') return item.answer;
  const options = item.options.map((content, index) => ({ id: optionIds[index], text: content.plainText }));
  const letter = trueFalseAnswerLetter(options, item.answer.plainText);
  return letter === item.answer.plainText ? item.answer : plainRichContent(letter);
}

export function itemQuestionDraft(item: ReviewItem, types: readonly QuestionTypeApi[]): QuestionDraftApi {
  const optionIds = matchedOptionIds(item);
  const withIds = { ...item, optionIds };
  const options = itemHasOptions(item, types)
    ? item.options.map((content, position) => ({ id: optionIds[position], position, content }))
    : [];
  return {
    id: item.id,
    questionId: null,
    type: item.type,
    stem: item.stem,
    options,
    answer: options.length > 0 ? bankAnswer(item, optionIds) : item.answer,
    explanation: item.explanation,
    subjectId: item.subjectId,
    chapterId: item.chapterId,
    tagIds: [...item.tagIds],
    resourceRefs: recomputeResourceRefs(options.length > 0 ? withIds : { ...withIds, options: [] }),
    baseContentVersion: null,
  };
}

function draftItem(item: ReviewItem, types: readonly QuestionTypeApi[]): WordImportDraftItemApi {
  const candidate = item.duplicateCandidate;
  return {
    id: item.id,
    ordinal: item.ordinal,
    selected: item.selected,
    payload: itemQuestionDraft(item, types),
    status: item.status,
    diagnostic: item.diagnostic,
    duplicateKind: candidate ? item.duplicateKind : 'none',
    candidate: candidate ? { ...candidate } : null,
    action: candidate ? item.duplicateAction : null,
    needsCheck: item.duplicateNeedsCheck || item.duplicateChecking || item.duplicateCheckError !== null,
    checkError: item.duplicateCheckError,
  };
}

export function buildDraftPayload(
  source: DraftSource | null,
  items: readonly ReviewItem[],
  types: readonly QuestionTypeApi[],
): WordImportDraftPayloadApi {
  if (!source) throw new Error(NO_SOURCE_MESSAGE);
  if (items.length > REVIEW_ITEM_LIMIT || items.some((item) => item.ordinal < 1 || item.ordinal > REVIEW_ITEM_LIMIT)) {
    throw new Error(DRAFT_TOO_LARGE_MESSAGE);
  }
  const active = items.some((item) => item.id === source.activeItemId) ? source.activeItemId : (items[0]?.id ?? null);
  return {
    schemaVersion: 1,
    sourceFileName: trimWhiteSpace(source.fileName.normalize('NFKC')),
    sourceFileSize: Math.max(Math.trunc(source.fileSize), 0),
    parserVersion: source.parserVersion,
    importSessionId: source.importSessionId,
    sourceItemCount: Math.max(source.recognizedCount, items.length + source.omittedCount),
    omittedItemCount: source.omittedCount,
    activeItemId: active,
    items: items.map((item) => draftItem(item, types)),
  };
}

// ---- Restoring ----------------------------------------------------------------------------------

export function restoredItem(saved: WordImportDraftItemApi): ReviewItem {
  const options = [...saved.payload.options].sort((a, b) => a.position - b.position);
  const candidate = saved.candidate;
  return {
    id: saved.id,
    ordinal: saved.ordinal,
    sourceRowNumber: null,
    selected: saved.selected,
    type: saved.payload.type,
    stem: saved.payload.stem,
    options: options.map((option) => option.content),
    optionIds: options.map((option) => option.id),
    answer: saved.payload.answer,
    explanation: saved.payload.explanation,
    subjectId: saved.payload.subjectId,
    chapterId: saved.payload.chapterId,
    tagIds: [...saved.payload.tagIds],
    pendingTagNames: [],
    resourceRefs: saved.payload.resourceRefs.map((ref) => ({ ...ref })),
    status: saved.status,
    diagnostic: saved.diagnostic,
    detectedUnknownTypeName: null,
    suggestedBehavior: null,
    duplicateKind: candidate ? saved.duplicateKind : 'none',
    duplicateCandidate: candidate ? { ...candidate } : null,
    duplicateAction: candidate ? saved.action : null,
    duplicateChecking: false,
    duplicateNeedsCheck: true,
    duplicateCheckError: null,
  };
}

export interface RestoredCounts {
  recognizedCount: number;
  omittedCount: number;
  total: number;
  notice: string | null;
}

export function restoredCounts(payload: WordImportDraftPayloadApi): RestoredCounts {
  const itemCount = payload.items.length;
  const recognizedCount = payload.sourceItemCount ?? itemCount;
  const omittedCount = payload.omittedItemCount ?? 0;
  return {
    recognizedCount,
    omittedCount,
    total: Math.max(itemCount, recognizedCount - omittedCount),
    notice:
      omittedCount > 0
        ? `原文档共识别到 ${recognizedCount} 个题目；此前受单次 ${REVIEW_ITEM_LIMIT} 项安全上限影响，有 ${omittedCount} 项未载入。请拆分原文档后再次导入剩余内容。`
        : null,
  };
}

export type RestoreDecision = 'restore' | 'ask-outdated' | 'ask-restore';

/** How the page meets a draft it finds on opening. */
export function restoreDecision(payload: WordImportDraftPayloadApi, openedFromDocumentEntry: boolean): RestoreDecision {
  const expected = expectedParserVersion(payload.sourceFileName);
  if (payload.parserVersion !== expected) return 'ask-outdated';
  if (openedFromDocumentEntry && isDocumentEntrySource(payload.sourceFileName)) return 'restore';
  return 'ask-restore';
}
