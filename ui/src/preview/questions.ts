// The question bank: listing, saving, importing, batch edits and the recycle bin.
import type {
  ImportedQuestionOverwriteRequestApi,
  ImportedQuestionOverwriteResultApi,
  QuestionApi,
  QuestionBatchEditRequestApi,
  QuestionBatchEditResultApi,
  QuestionDraftApi,
  QuestionFiltersApi,
  QuestionPageApi,
  QuestionResourceRefApi,
  TagApi,
} from '@/shared/api/types';
import { lowerCase, trimWhiteSpace } from '@/shared/text';
import type { PreviewContext } from './context';
import { prunedIgnores } from './duplicates';
import { canonicalJson, copy, fail, isCanonicalUuid, isPresent, isSafeInteger } from './rules';

const DAY = 86_400_000;

function searchText(question: QuestionApi): string {
  return lowerCase(
    [
      question.stem?.plainText ?? '',
      question.options.map((option) => option.content?.plainText ?? '').join(' '),
      question.answer?.plainText ?? '',
      question.explanation?.plainText ?? '',
      question.tags.map((tag) => tag.name).join(' '),
    ].join(' '),
  );
}

export function listQuestions(ctx: PreviewContext, filters: QuestionFiltersApi): QuestionPageApi {
  const keyword = lowerCase(trimWhiteSpace(filters.keyword ?? ''));
  const tagIds = filters.tagIds ?? [];
  const unusedSince = ctx.loadTime - (ctx.state.settings.recentUnusedDays ?? 0) * DAY;
  const matches = ctx.state.questions.filter((question) => {
    if (Boolean(question.deletedAt) !== Boolean(filters.deleted)) return false;
    if (keyword !== '' && !searchText(question).includes(keyword)) return false;
    if (filters.subjectId && question.subjectId !== filters.subjectId) return false;
    if (filters.chapterId && question.chapterId !== filters.chapterId) return false;
    if (filters.type && question.type !== filters.type) return false;
    if (tagIds.length > 0) {
      const carried = (id: string) => question.tags.some((tag) => tag.id === id);
      if (filters.tagMatchMode === 'any' ? !tagIds.some(carried) : !tagIds.every(carried)) return false;
    }
    if (filters.usage === 'never') return !question.lastUsedAt;
    if (filters.usage === 'recently_unused') return !question.lastUsedAt || question.lastUsedAt < unusedSince;
    return true;
  });
  matches.sort((a, b) => b.updatedAt - a.updatedAt);
  const start = (filters.page - 1) * filters.pageSize;
  return {
    items: copy(matches.slice(start, start + filters.pageSize)),
    total: matches.length,
    page: filters.page,
    pageSize: filters.pageSize,
    searchIndexRebuilding: false,
  };
}

export function getQuestion(ctx: PreviewContext, id: string): QuestionApi | null {
  return copy(ctx.state.questions.find((question) => question.id === id) ?? null);
}

const renumbered = (options: QuestionDraftApi['options']) =>
  (Array.isArray(options) ? options : []).map((option, position) => ({ ...option, position }));

/** Puts one draft into the list without saving; the caller saves once. */
function storeQuestion(ctx: PreviewContext, draft: QuestionDraftApi): QuestionApi {
  const subject = ctx.state.subjects.find((item) => item.id === draft.subjectId);
  const chapter = subject?.chapters.find((item) => item.id === draft.chapterId);
  if (!subject || !chapter) throw new Error('请选择有效的学科和章节');
  const draftTags = new Set(Array.isArray(draft.tagIds) ? draft.tagIds : []);
  const tags: TagApi[] = ctx.state.tags.filter((tag) => draftTags.has(tag.id)).map((tag) => ({ ...tag }));
  const list = ctx.state.questions;
  let existing: QuestionApi | undefined;
  if (draft.questionId) {
    existing = list.find((question) => question.id === draft.questionId);
    if (!existing) fail('这道题目已不存在，请返回题库后重试。', 'QUESTION_NOT_FOUND');
    if (existing.deletedAt) fail('这道题已经进入回收站，不能被编辑或覆盖；请先恢复后再操作。', 'QUESTION_IN_RECYCLE');
    if (draft.baseContentVersion !== existing.contentVersion) {
      fail('这道题已在其他窗口中更新，请重新打开后再操作。', 'QUESTION_VERSION_CONFLICT');
    }
  }
  const now = ctx.now();
  const record: QuestionApi = {
    id: existing?.id ?? ctx.uuid(),
    type: draft.type,
    stem: copy(draft.stem),
    options: copy(renumbered(draft.options)),
    answer: copy(draft.answer),
    explanation: copy(draft.explanation),
    subjectId: subject.id,
    chapterId: chapter.id,
    subjectName: subject.name,
    chapterName: chapter.name,
    tags,
    resourceRefs: copy(Array.isArray(draft.resourceRefs) ? draft.resourceRefs : []),
    createdAt: existing?.createdAt ?? now,
    updatedAt: now,
    lastUsedAt: existing?.lastUsedAt ?? null,
    deletedAt: existing?.deletedAt ?? null,
    contentVersion: existing ? existing.contentVersion + 1 : 1,
  };
  if (existing) list[list.indexOf(existing)] = record;
  else list.unshift(record);
  return record;
}

export function saveQuestion(ctx: PreviewContext, draft: QuestionDraftApi): QuestionApi {
  const record = storeQuestion(ctx, draft);
  ctx.save();
  return copy(record);
}

/** Runs `work` on the question list all or nothing: a failure puts the list back. */
function allOrNothing<T>(ctx: PreviewContext, work: () => T): T {
  const remembered = [...ctx.state.questions];
  try {
    const result = work();
    ctx.save();
    return result;
  } catch (error) {
    ctx.state.questions = remembered;
    throw error;
  }
}

function checkCount(drafts: unknown[], empty: string, tooMany: string): void {
  if (!Array.isArray(drafts) || drafts.length === 0) fail(empty);
  if (drafts.length > 100) fail(tooMany);
}

export function saveQuestions(ctx: PreviewContext, drafts: QuestionDraftApi[]): QuestionApi[] {
  checkCount(drafts, '请至少录入一道题目。', '文档式录入一次最多保存 100 道题目。');
  return copy(allOrNothing(ctx, () => drafts.map((draft) => storeQuestion(ctx, draft))));
}

// The comparable part of a draft or a stored question, for replays of one import.
function canonicalContent(
  source: Pick<QuestionDraftApi, 'type' | 'stem' | 'options' | 'answer' | 'explanation' | 'subjectId' | 'chapterId'> & {
    resourceRefs?: QuestionResourceRefApi[] | null;
  },
  tagIds: string[],
): string {
  const refs = (source.resourceRefs ?? [])
    .map((ref) => ({
      nodeId: ref.nodeId ?? null,
      resourceId: ref.resourceId ?? null,
      contentSlot: ref.contentSlot ?? null,
      optionId: ref.optionId ?? null,
    }))
    .sort((a, b) => (canonicalJson(a) < canonicalJson(b) ? -1 : canonicalJson(a) > canonicalJson(b) ? 1 : 0));
  return canonicalJson({
    type: source.type,
    stem: source.stem,
    options: renumbered(source.options),
    answer: source.answer,
    explanation: source.explanation,
    subjectId: source.subjectId,
    chapterId: source.chapterId,
    tagIds: [...tagIds].sort(),
    resourceRefs: refs,
  });
}

export function saveImportedQuestions(ctx: PreviewContext, drafts: QuestionDraftApi[]): string[] {
  checkCount(drafts, '请至少导入一道题目。', '批量导入一次最多保存 100 道题目。');
  return allOrNothing(ctx, () => {
    const seen = new Set<string>();
    return drafts.map((draft) => {
      const base = draft.baseContentVersion;
      if (draft.questionId || (isPresent(base) && base !== 0)) fail('批量新增接口不能用于覆盖已有题目。');
      if (!draft.id) fail('批量导入题目缺少稳定标识。');
      if (seen.has(draft.id)) fail('批量导入包含重复的题目标识。');
      seen.add(draft.id);
      const existing = ctx.state.questions.find((question) => question.id === draft.id);
      if (existing) {
        const same =
          canonicalContent(draft, draft.tagIds ?? []) ===
          canonicalContent(
            existing,
            existing.tags.map((tag) => tag.id),
          );
        if (!same) fail('相同导入标识已对应另一份题目内容，请重新检查导入草稿。', 'IMPORT_ID_CONFLICT');
        return draft.id;
      }
      storeQuestion(ctx, { ...draft, questionId: null, baseContentVersion: null }).id = draft.id;
      return draft.id;
    });
  });
}

export function saveImportedQuestionOverwrites(
  ctx: PreviewContext,
  request: ImportedQuestionOverwriteRequestApi,
): ImportedQuestionOverwriteResultApi {
  const { operationId } = request;
  if (!isCanonicalUuid(operationId)) fail('批量覆盖操作标识必须使用规范 UUID 格式。');
  const items = Array.isArray(request.items) ? request.items : [];
  if (items.length === 0) fail('请至少选择一道要覆盖的题目。', 'IMPORT_OVERWRITE_EMPTY');
  if (items.length > 100) fail('一次最多覆盖 100 道题，请分批导入。', 'IMPORT_OVERWRITE_TOO_LARGE');
  const clients = new Set<string>();
  const targets = new Set<string>();
  for (const { clientId, draft } of items) {
    if (!isCanonicalUuid(clientId)) fail('导入条目标识必须使用规范 UUID 格式。');
    if (clients.has(clientId)) {
      fail('批量覆盖包含无效或重复的导入条目标识。', 'IMPORT_OVERWRITE_DUPLICATE_CLIENT_ID');
    }
    clients.add(clientId);
    if (!draft?.questionId) {
      fail('批量覆盖中的题目缺少原题标识，请重新查重后再试。', 'IMPORT_OVERWRITE_TARGET_REQUIRED');
    }
    if (targets.has(draft.questionId)) {
      fail('同一批次不能多次覆盖同一道原题，请先处理源文件中的重复项。', 'IMPORT_OVERWRITE_DUPLICATE_TARGET');
    }
    targets.add(draft.questionId);
    if (!isSafeInteger(draft.baseContentVersion) || draft.baseContentVersion < 1) {
      fail('批量覆盖中的题目缺少有效版本，请重新查重后再试。', 'IMPORT_OVERWRITE_VERSION_REQUIRED');
    }
  }
  const text = canonicalJson(items);
  const replay = ctx.memory.replays.get(operationId);
  if (replay) {
    if (replay.text !== text) {
      fail('这个批量覆盖操作标识已经用于其他内容，请重新发起导入。', 'IMPORT_OVERWRITE_OPERATION_CONFLICT');
    }
    return { ...copy(replay.result as ImportedQuestionOverwriteResultApi), replayed: true };
  }
  const result: ImportedQuestionOverwriteResultApi = allOrNothing(ctx, () => {
    const saved = items.map(({ clientId, draft }) => {
      const record = storeQuestion(ctx, draft);
      return { clientId, questionId: record.id, contentVersion: record.contentVersion };
    });
    return { operationId, updatedCount: saved.length, items: saved, replayed: false };
  });
  ctx.memory.replays.set(operationId, { text, result: copy(result) });
  return result;
}

const TAG_MODES = ['keep', 'append', 'replace', 'remove'];

export function batchEditQuestions(
  ctx: PreviewContext,
  request: QuestionBatchEditRequestApi,
): QuestionBatchEditResultApi {
  const targets = Array.isArray(request.questions) ? request.questions : [];
  if (targets.length === 0) fail('请先选择至少一道要修改的题目。', 'BATCH_EDIT_EMPTY');
  if (targets.length > 500) fail('一次最多批量修改 500 道题，请分批操作。', 'BATCH_EDIT_TOO_LARGE');
  if (new Set(targets.map((target) => target.id)).size !== targets.length) {
    fail('批量修改列表中包含重复题目，请重新选择。', 'BATCH_EDIT_DUPLICATE_ID');
  }
  const usage = request.usageOperation;
  if (usage !== 'keep' && usage !== 'reset_never') fail('最近使用状态操作无效，请重新打开批量编辑窗口。');
  const mode = request.tagOperation?.mode;
  const tagIds = Array.isArray(request.tagOperation?.tagIds) ? request.tagOperation.tagIds : [];
  if (!TAG_MODES.includes(mode)) fail('标签操作无效，请重新打开批量编辑窗口。');
  if (new Set(tagIds).size !== tagIds.length) fail('标签列表中包含重复项，请重新选择。');
  if (tagIds.length > 100) fail('一次最多选择 100 个标签。');
  if (mode === 'keep' && tagIds.length > 0) fail('保持标签不变时不能同时提交标签列表。');
  if ((mode === 'append' || mode === 'remove') && tagIds.length === 0) fail('追加或删除标签时，请至少选择一个标签。');
  const classification = request.classification ?? null;
  if (!classification && usage === 'keep' && mode === 'keep')
    fail('尚未选择任何要修改的项目。', 'BATCH_EDIT_NO_CHANGES');
  const subject = classification && ctx.state.subjects.find((item) => item.id === classification.subjectId);
  const chapter = subject && subject.chapters.find((item) => item.id === classification?.chapterId);
  if (classification && !chapter) {
    fail('所选学科和章节已经不存在或不匹配，请刷新后重试。', 'BATCH_CLASSIFICATION_INVALID');
  }
  const selected = tagIds.map((id) => ctx.state.tags.find((tag) => tag.id === id));
  if (selected.some((tag) => !tag)) fail('所选标签已经不存在，请刷新后重试。', 'BATCH_TAG_NOT_FOUND');
  const chosen = selected as TagApi[];
  const byId = new Map(ctx.state.questions.map((question) => [question.id, question]));
  for (const target of targets) {
    const question = byId.get(target.id);
    if (!question) fail('选中的题目中有题目已经不存在，本次修改未执行。', 'QUESTION_NOT_FOUND');
    if (question.deletedAt) fail('选中的题目中有题目已进入回收站，本次修改未执行。', 'QUESTION_IN_RECYCLE');
    if (question.contentVersion !== target.expectedContentVersion) {
      fail('选中的题目中有题目已在其他窗口被修改，本次修改未执行；请刷新后重试。', 'CONTENT_CONFLICT');
    }
  }
  const now = ctx.now();
  const edited = new Map<string, QuestionApi>();
  for (const target of targets) {
    const question = byId.get(target.id)!;
    const chosenIds = new Set(chosen.map((tag) => tag.id));
    let tags = question.tags;
    if (mode === 'replace') tags = chosen.map((tag) => ({ ...tag }));
    if (mode === 'append') {
      tags = [...tags, ...chosen.filter((tag) => !tags.some((own) => own.id === tag.id)).map((tag) => ({ ...tag }))];
    }
    if (mode === 'remove') tags = tags.filter((tag) => !chosenIds.has(tag.id));
    if (tags.length > 100) fail('题目最多允许 100 个标签，本次修改未执行。');
    edited.set(question.id, {
      ...question,
      tags,
      ...(subject && chapter
        ? { subjectId: subject.id, chapterId: chapter.id, subjectName: subject.name, chapterName: chapter.name }
        : {}),
      lastUsedAt: usage === 'reset_never' ? null : question.lastUsedAt,
      updatedAt: now,
      contentVersion: question.contentVersion + 1,
    });
  }
  ctx.state.questions = ctx.state.questions.map((question) => edited.get(question.id) ?? question);
  ctx.save();
  return {
    updatedCount: targets.length,
    questions: targets.map((target) => ({ id: target.id, contentVersion: target.expectedContentVersion + 1 })),
  };
}

function setRecycled(ctx: PreviewContext, ids: string[], recycled: boolean): void {
  const listed = new Set(Array.isArray(ids) ? ids : []);
  const now = ctx.now();
  ctx.state.questions = ctx.state.questions.map((question) =>
    listed.has(question.id) ? { ...question, deletedAt: recycled ? now : null, updatedAt: now } : question,
  );
  ctx.save();
}

export const moveQuestionsToRecycle = (ctx: PreviewContext, ids: string[]) => setRecycled(ctx, ids, true);
export const restoreQuestions = (ctx: PreviewContext, ids: string[]) => setRecycled(ctx, ids, false);

export function permanentlyDeleteQuestions(ctx: PreviewContext, ids: string[]): void {
  const listed = new Set(Array.isArray(ids) ? ids : []);
  ctx.state.questions = ctx.state.questions.filter((question) => !(listed.has(question.id) && question.deletedAt));
  ctx.state.ignores = prunedIgnores(ctx.state.ignores, ctx.state.questions);
  ctx.save();
}
