// The editor's autosaved question drafts and the single document-entry draft.
import type {
  DocumentQuestionDraftPayloadApi,
  DocumentQuestionDraftRecordApi,
  QuestionDraftApi,
  QuestionDraftRecordApi,
} from '@/shared/api/types';
import { BUILT_IN_TEMPLATE_ID, checkEntryTemplateConfig } from '@/shared/entryTemplates';
import { trimWhiteSpace } from '@/shared/text';
import type { PreviewContext } from './context';
import { copy, fail, isPresent, isRecord, isSafeInteger, isText, utf8Size } from './rules';

const MiB = 1024 * 1024;

const draftKey = (questionId: string | null | undefined) =>
  questionId ? `question:${trimWhiteSpace(questionId)}` : 'question:create';

function withStale(ctx: PreviewContext, record: QuestionDraftRecordApi): QuestionDraftRecordApi {
  let stale = false;
  if (record.draftKind === 'question_edit') {
    const question = ctx.state.questions.find((item) => item.id === record.targetQuestionId);
    stale = !question || question.contentVersion !== record.baseContentVersion;
  }
  return { ...copy(record), stale };
}

export function getQuestionDraft(ctx: PreviewContext, questionId?: string | null): QuestionDraftRecordApi | null {
  const key = draftKey(questionId);
  const record = ctx.state.questionDrafts.find((item) => item.draftKey === key);
  return record ? withStale(ctx, record) : null;
}

export function listQuestionDrafts(ctx: PreviewContext): QuestionDraftRecordApi[] {
  return ctx.state.questionDrafts
    .map((record) => withStale(ctx, record))
    .sort((a, b) => b.updatedAt - a.updatedAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

function normalizedDraft(draft: QuestionDraftApi): QuestionDraftApi {
  const normalized = {
    type: draft.type,
    stem: draft.stem,
    options: draft.options,
    answer: draft.answer,
    explanation: draft.explanation,
    subjectId: draft.subjectId,
    chapterId: draft.chapterId,
    tagIds: draft.tagIds,
    resourceRefs: draft.resourceRefs ?? [],
  } as QuestionDraftApi;
  if (draft.id) normalized.id = draft.id;
  if (draft.questionId) normalized.questionId = draft.questionId;
  if (isPresent(draft.baseContentVersion)) normalized.baseContentVersion = draft.baseContentVersion;
  return copy(normalized);
}

export function saveQuestionDraft(ctx: PreviewContext, draft: QuestionDraftApi): QuestionDraftRecordApi {
  const payload = normalizedDraft(draft);
  if (utf8Size(JSON.stringify(payload)) > 12 * MiB) {
    fail('题目草稿超过 12 MB 的安全上限，请压缩图片或删减内容。', 'DRAFT_PAYLOAD_TOO_LARGE');
  }
  const questionId = payload.questionId ?? null;
  if (questionId) {
    if (!ctx.state.questions.some((question) => question.id === questionId)) {
      fail('草稿对应的题目已不存在。', 'QUESTION_NOT_FOUND');
    }
    if (!isSafeInteger(payload.baseContentVersion) || payload.baseContentVersion < 1) {
      fail('编辑题目的草稿必须包含有效的内容版本。');
    }
  } else if (isPresent(payload.baseContentVersion)) {
    fail('新增题目的草稿不能包含题目内容版本。');
  }
  const key = draftKey(questionId);
  const drafts = ctx.state.questionDrafts;
  const previous = drafts.find((item) => item.draftKey === key);
  const now = ctx.now();
  const record: QuestionDraftRecordApi = {
    id: previous?.id ?? ctx.uuid(),
    draftKey: key,
    draftKind: questionId ? 'question_edit' : 'question_create',
    targetQuestionId: questionId,
    baseContentVersion: payload.baseContentVersion ?? null,
    payloadSchemaVersion: 1,
    payload,
    autosavedAt: now,
    createdAt: previous?.createdAt ?? now,
    updatedAt: now,
    stale: false,
  };
  if (previous) drafts[drafts.indexOf(previous)] = record;
  else drafts.push(record);
  ctx.save();
  return withStale(ctx, record);
}

export function deleteQuestionDraft(ctx: PreviewContext, questionId?: string | null): void {
  const key = draftKey(questionId);
  ctx.state.questionDrafts = ctx.state.questionDrafts.filter((item) => item.draftKey !== key);
  ctx.save();
}

// ---- the document-entry draft ----

/** Whether a stored document-entry draft may be loaded. */
export function acceptsDocumentDraft(value: Record<string, unknown>): boolean {
  const payload = value.payload;
  if (!isText(value.id) || value.id === '' || !isRecord(payload)) return false;
  if (payload.schemaVersion === 1) return Array.isArray(payload.items) && payload.items.length > 0;
  return payload.schemaVersion === 2 || payload.schemaVersion === 3;
}

function checkTypedItems(payload: DocumentQuestionDraftPayloadApi): void {
  const items = Array.isArray(payload.items) ? payload.items : [];
  if (items.length < 1 || items.length > 100) fail('文档式录入一次必须保留 1 至 100 道题。');
  const ids = new Set<string>();
  items.forEach((item, index) => {
    if (!isText(item?.id) || item.id === '' || ids.has(item.id) || item.ordinal !== index + 1) {
      fail('文档式录入草稿中的题目 ID 或顺序无效。');
    }
    ids.add(item.id);
  });
  for (const item of items) {
    const base = item.payload?.baseContentVersion;
    if (item.payload?.questionId || (isPresent(base) && base !== 0)) fail('文档式录入草稿只能保存尚未入库的新题。');
  }
  if (payload.activeItemId && !ids.has(payload.activeItemId)) fail('当前题目不属于这份文档式录入草稿。');
}

function freeDocumentAccepted(payload: DocumentQuestionDraftPayloadApi): boolean {
  const templateOk =
    (payload.schemaVersion === 2 && payload.templateId === BUILT_IN_TEMPLATE_ID) ||
    (payload.schemaVersion === 3 &&
      isText(payload.templateId) &&
      payload.templateId !== '' &&
      isText(payload.templateNameSnapshot) &&
      trimWhiteSpace(payload.templateNameSnapshot) !== '' &&
      isRecord(payload.templateConfigSnapshot) &&
      checkEntryTemplateConfig(payload.templateConfigSnapshot) === '');
  const source = payload.source;
  const sourceOk =
    isRecord(source) &&
    source.schemaVersion === 2 &&
    source.editor === 'tiptap' &&
    isRecord(source.document) &&
    source.document.type === 'doc';
  return templateOk && sourceOk;
}

export function getDocumentQuestionDraft(ctx: PreviewContext): DocumentQuestionDraftRecordApi | null {
  return copy(ctx.state.documentDraft);
}

export function saveDocumentQuestionDraft(
  ctx: PreviewContext,
  payload: DocumentQuestionDraftPayloadApi,
): DocumentQuestionDraftRecordApi {
  if (!isRecord(payload)) fail('自由文档录入草稿的数据版本或模板无效。');
  if (payload.schemaVersion === 1) checkTypedItems(payload);
  else if (!freeDocumentAccepted(payload)) fail('自由文档录入草稿的数据版本或模板无效。');
  if (utf8Size(JSON.stringify(payload)) > 32 * MiB) {
    fail('文档式录入草稿超过 32 MB，请先保存部分题目后再继续录入。');
  }
  const previous = ctx.state.documentDraft;
  const now = ctx.now();
  ctx.state.documentDraft = {
    id: previous?.id ?? ctx.uuid(),
    payload: copy(payload),
    autosavedAt: now,
    createdAt: previous?.createdAt ?? now,
    updatedAt: now,
  };
  ctx.save();
  return copy(ctx.state.documentDraft);
}

export function deleteDocumentQuestionDraft(ctx: PreviewContext): void {
  ctx.state.documentDraft = null;
  ctx.save();
}
