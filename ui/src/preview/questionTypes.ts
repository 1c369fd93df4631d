// Question types live in memory only: every page load starts again from the built-in five.
import type { QuestionTypeApi, SaveQuestionTypeRequestApi, TaxonomyOrderItemApi } from '@/shared/api/types';
import { questionTypeKey } from '@/shared/text';
import type { PreviewContext } from './context';
import { checkedName, checkedOrder, copy, fail } from './rules';

const bySortOrder = (a: QuestionTypeApi, b: QuestionTypeApi) => a.sortOrder - b.sortOrder;

export function listQuestionTypes(ctx: PreviewContext): QuestionTypeApi[] {
  return copy([...ctx.memory.questionTypes].sort(bySortOrder));
}

/** Whether a stored question, recycled ones included, or a paper item's snapshot has this type. */
export function typeInUse(ctx: PreviewContext, code: string): boolean {
  return (
    ctx.state.questions.some((question) => question.type === code) ||
    ctx.state.papers.some((paper) => paper.items.some((item) => item.snapshot?.type === code))
  );
}

// Aliases with the name's key dropped; equal keys collapse at the first place with the last text.
function keptAliases(name: string, aliases: readonly string[]): string[] {
  const nameKey = questionTypeKey(name);
  const byKey = new Map<string, string>();
  for (const alias of aliases) {
    const key = questionTypeKey(alias);
    if (key !== nameKey) byKey.set(key, alias);
  }
  return [...byKey.values()];
}

export function saveQuestionType(ctx: PreviewContext, request: SaveQuestionTypeRequestApi): QuestionTypeApi {
  const name = checkedName(request?.name, '题型', 40);
  const aliases = keptAliases(
    name,
    (Array.isArray(request.aliases) ? request.aliases : []).map((alias) => checkedName(alias, '识别别名', 40)),
  );
  const code = request.code || null;
  const keys = new Set([name, ...aliases].map(questionTypeKey));
  const types = ctx.memory.questionTypes;
  const clash = types.some(
    (type) => type.code !== code && [type.name, ...type.aliases].some((text) => keys.has(questionTypeKey(text))),
  );
  if (clash) fail('题型名称或识别别名已经被其他题型使用。');
  const existing = code ? types.find((type) => type.code === code) : undefined;
  if (code) {
    if (!existing) fail('要修改的题型已经不存在。');
    if (existing.behavior !== request.behavior) {
      if (existing.isBuiltin) fail('内置题型的基础答题结构不能修改。');
      if (typeInUse(ctx, code)) fail('该题型已经被题目或试卷使用，不能修改基础答题结构。');
    }
  }
  const now = ctx.now();
  const record: QuestionTypeApi = {
    code: code ?? `custom_${ctx.uuid().replace(/-/g, '')}`,
    name,
    behavior: request.behavior,
    aliases,
    defaultOptions: [...(Array.isArray(request.defaultOptions) ? request.defaultOptions : [])],
    isBuiltin: existing?.isBuiltin ?? false,
    isEnabled: request.isEnabled,
    sortOrder: existing?.sortOrder ?? Math.max(0, ...types.map((type) => type.sortOrder)) + 10,
    questionCount: existing?.questionCount ?? 0,
    paperItemCount: existing?.paperItemCount ?? 0,
    createdAt: existing?.createdAt ?? now,
    updatedAt: now,
  };
  if (existing) types[types.indexOf(existing)] = record;
  else types.push(record);
  return copy(record);
}

export function deleteQuestionType(ctx: PreviewContext, code: string): void {
  const type = ctx.memory.questionTypes.find((item) => item.code === code);
  if (!type) fail('题型已经不存在。');
  if (type.isBuiltin) fail('内置题型不能删除，可以将它停用。');
  if (typeInUse(ctx, code)) fail('该题型已经被题目或试卷使用，不能删除，可以将它停用。');
  ctx.memory.questionTypes = ctx.memory.questionTypes.filter((item) => item !== type);
}

export function saveQuestionTypeOrder(ctx: PreviewContext, items: TaxonomyOrderItemApi[]): void {
  const types = ctx.memory.questionTypes;
  const order = checkedOrder(
    items,
    types.map((type) => type.code),
    '题型',
  );
  for (const type of types) type.sortOrder = order.get(type.code)!;
}
