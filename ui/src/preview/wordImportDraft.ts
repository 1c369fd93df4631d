// The single Word import review draft and the item-by-item check it passes on every save and load.
import type {
  QuestionDraftApi,
  QuestionTypeApi,
  WordImportDraftItemApi,
  WordImportDraftPayloadApi,
  WordImportDraftRecordApi,
} from '@/shared/api/types';
import { normalizeTaxonomyName, countCharacters } from '@/shared/text';
import type { PreviewContext } from './context';
import { checkDraftSlots, draftContentSize, QUESTION_CONTENT_LIMIT } from './contentCheck';
import { copy, fail, isCanonicalUuid, isPresent, isRecord, isSafeInteger, isText, utf8Size } from './rules';

const ITEM_LIMIT = 5000;
const COUNT_MAX = 4294967295;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

const inRange = (value: unknown, low: number, high: number): value is number =>
  isSafeInteger(value) && value >= low && value <= high;

function countsAgree(source: unknown, omitted: unknown, itemCount: number): boolean {
  if (source !== null && !inRange(source, 0, COUNT_MAX)) return false;
  if (!inRange(omitted, 0, COUNT_MAX)) return false;
  if (source === null) return omitted === 0;
  return source >= omitted && source >= itemCount + omitted;
}

function checkedFileName(value: unknown): string {
  if (!isText(value)) fail('来源 Word 文件名无效。');
  const name = normalizeTaxonomyName(value);
  const bad =
    name === '' ||
    countCharacters(name) > 255 ||
    /[\\/:]/.test(name) ||
    CONTROL.test(name) ||
    name === '.' ||
    name === '..' ||
    !name.toLowerCase().endsWith('.docx');
  if (bad) fail('来源文件必须是不含路径、以 .docx 结尾且不超过 255 个字符的文件名。');
  return name;
}

function checkedParserVersion(value: unknown): string {
  if (!isText(value)) fail('Word 分析器版本无效。');
  const version = normalizeTaxonomyName(value);
  if (version === '' || CONTROL.test(version) || countCharacters(version) > 64) {
    fail('Word 分析器版本不能为空、不能含控制字符且不能超过 64 个字符。');
  }
  return version;
}

function checkItemDraft(draft: unknown, ordinal: number, types: readonly QuestionTypeApi[]): void {
  const prefix = `第 ${ordinal} 项`;
  if (!isRecord(draft)) fail(`${prefix}缺少题目草稿。`);
  const question = draft as unknown as QuestionDraftApi;
  if (question.questionId || isPresent(question.baseContentVersion)) {
    fail(`${prefix}必须是新增题目，不能携带题目 ID 或基础内容版本。`);
  }
  if (!types.some((type) => type.code === question.type)) fail(`${prefix}的题型无效。`);
  if (!Array.isArray(question.options) || question.options.length > 26) fail(`${prefix}最多只能包含 26 个选项。`);
  const tagIds = question.tagIds;
  if (!Array.isArray(tagIds) || tagIds.length > 100 || new Set(tagIds).size !== tagIds.length) {
    fail(`${prefix}的标签列表无效。`);
  }
  checkDraftSlots(question, { prefix, allowEmpty: true });
  if (draftContentSize(question) > QUESTION_CONTENT_LIMIT) fail(`${prefix}的题目内容超过 12 MB 安全上限。`);
}

function candidateAccepted(candidate: Record<string, unknown>, types: readonly QuestionTypeApi[]): boolean {
  const kind = candidate.sourceKind ?? 'question';
  if (kind !== 'question' && kind !== 'import-item') return false;
  if (!types.some((type) => type.code === candidate.type)) return false;
  if (!inRange(candidate.similarityPercent, 0, 100)) return false;
  const version = candidate.contentVersion;
  if (!isSafeInteger(version) || (kind === 'import-item' ? version !== 0 : version < 1)) return false;
  return kind !== 'import-item' || inRange(candidate.sourceOrdinal, 1, ITEM_LIMIT);
}

function checkItem(item: WordImportDraftItemApi, n: number, types: readonly QuestionTypeApi[]): void {
  const prefix = `第 ${n} 项`;
  if (typeof item.selected !== 'boolean' || typeof item.needsCheck !== 'boolean')
    fail(`${prefix}的选择或检查状态无效。`);
  if (!['ok', 'warning', 'error'].includes(item.status)) fail(`${prefix}的审查状态无效。`);
  checkItemDraft(item.payload, item.ordinal, types);
  if (!['none', 'exact', 'suspected'].includes(item.duplicateKind)) fail(`${prefix}的重复类型无效。`);
  const candidate = item.candidate;
  if (isPresent(candidate) !== (item.duplicateKind !== 'none')) fail(`${prefix}的重复类型与候选题不一致。`);
  if (isPresent(candidate)) {
    const record = (isRecord(candidate) ? candidate : {}) as Record<string, unknown>;
    if (!isText(record.id) || record.id.trim() === '') fail(`${prefix}的重复候选题 ID 无效。`);
    if (!candidateAccepted(record, types)) fail(`${prefix}的重复候选题信息无效。`);
  }
  if (isPresent(item.action)) {
    const allowed =
      ['skip', 'overwrite', 'keep'].includes(item.action) && item.duplicateKind !== 'none' && isPresent(candidate);
    if (!allowed) fail(`${prefix}的重复题处理方式无效。`);
  }
  if (isPresent(item.checkError) && item.needsCheck !== true) fail(`${prefix}记录了检查错误，必须标记为需要重新检查。`);
}

/** The payload normalised, or the first rule it breaks. */
export function checkedWordImportPayload(value: unknown, types: readonly QuestionTypeApi[]): WordImportDraftPayloadApi {
  if (!isRecord(value)) fail('Word 导入草稿不能为空。');
  const payload = value as unknown as WordImportDraftPayloadApi;
  if (payload.schemaVersion !== 1) fail('Word 导入草稿仅支持数据版本 1。');
  if (!inRange(payload.sourceFileSize, 0, 104_857_600)) fail('来源 Word 文件大小必须在 0 到 100 MB 之间。');
  if (!Array.isArray(payload.items) || payload.items.length > ITEM_LIMIT) {
    fail(`一次 Word 导入最多恢复 ${ITEM_LIMIT} 道题。`);
  }
  const sourceItemCount = payload.sourceItemCount ?? null;
  const omittedItemCount = payload.omittedItemCount ?? 0;
  if (!countsAgree(sourceItemCount, omittedItemCount, payload.items.length)) {
    fail('Word 导入草稿的原始识别数量、保留数量与未载入数量不一致。');
  }
  const normalized: WordImportDraftPayloadApi = {
    ...copy(payload),
    sourceFileName: checkedFileName(payload.sourceFileName),
    parserVersion: checkedParserVersion(payload.parserVersion),
    sourceItemCount,
    omittedItemCount,
  };
  const ids = new Set<string>();
  const ordinals = new Set<number>();
  payload.items.forEach((raw, index) => {
    const n = index + 1;
    const item = (isRecord(raw) ? raw : {}) as unknown as WordImportDraftItemApi;
    if (!isCanonicalUuid(item.id)) fail(`第 ${n} 项的 ID必须使用规范 UUID 格式。`);
    if (ids.has(item.id)) fail('Word 导入草稿中存在重复的题目 ID。');
    ids.add(item.id);
    if (!inRange(item.ordinal, 1, ITEM_LIMIT)) fail(`第 ${n} 项的来源顺序号必须在 1 到 ${ITEM_LIMIT} 之间。`);
    if (ordinals.has(item.ordinal)) fail('Word 导入草稿中存在重复的来源顺序号。');
    ordinals.add(item.ordinal);
    checkItem(item, n, types);
  });
  const active = payload.activeItemId;
  if (isPresent(active)) {
    if (!isCanonicalUuid(active)) fail('当前审查题目 ID必须使用规范 UUID 格式。');
    if (!ids.has(active)) fail('当前审查题目 ID 不属于这份 Word 导入草稿。');
  }
  if (utf8Size(JSON.stringify(normalized)) > 64 * 1024 * 1024) {
    fail('Word 导入草稿数据超过 64 MB 安全上限。', 'DRAFT_PAYLOAD_TOO_LARGE');
  }
  return normalized;
}

export function getWordImportDraft(ctx: PreviewContext): WordImportDraftRecordApi | null {
  return copy(ctx.state.wordImportDraft);
}

export function saveWordImportDraft(ctx: PreviewContext, payload: WordImportDraftPayloadApi): WordImportDraftRecordApi {
  const normalized = checkedWordImportPayload(payload, ctx.memory.questionTypes);
  const previous = ctx.state.wordImportDraft;
  const now = ctx.now();
  ctx.state.wordImportDraft = {
    id: previous?.id ?? ctx.uuid(),
    payload: normalized,
    autosavedAt: now,
    createdAt: previous?.createdAt ?? now,
    updatedAt: now,
  };
  ctx.save();
  return copy(ctx.state.wordImportDraft);
}

export function deleteWordImportDraft(ctx: PreviewContext): void {
  ctx.state.wordImportDraft = null;
  ctx.save();
}
