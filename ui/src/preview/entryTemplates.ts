// Document entry templates: the built-in one and up to 49 of the teacher's own.
import type { DocumentEntryTemplateApi, SaveDocumentEntryTemplateRequestApi } from '@/shared/api/types';
import { checkEntryTemplateConfig, normalizeEntryTemplateConfig } from '@/shared/entryTemplates';
import type { PreviewContext } from './context';
import { checkedName, copy, fail, sameNameExists } from './rules';

const TEMPLATE_LIMIT = 50;

function listed(templates: DocumentEntryTemplateApi[]): DocumentEntryTemplateApi[] {
  const rank = (template: DocumentEntryTemplateApi) => (template.isDefault ? 0 : template.isBuiltIn ? 1 : 2);
  return copy([...templates].sort((a, b) => rank(a) - rank(b) || b.updatedAt - a.updatedAt));
}

export const listDocumentEntryTemplates = (ctx: PreviewContext) => listed(ctx.state.entryTemplates);

export function saveDocumentEntryTemplate(
  ctx: PreviewContext,
  request: SaveDocumentEntryTemplateRequestApi,
): DocumentEntryTemplateApi {
  const name = checkedName(request?.name, '录题模板', 40);
  const problem = checkEntryTemplateConfig(request.config);
  if (problem !== '') fail(problem);
  const templates = ctx.state.entryTemplates;
  const existing = request.id ? templates.find((template) => template.id === request.id) : undefined;
  if (request.id && !existing) fail('要修改的录题模板已经不存在。');
  if (existing?.isBuiltIn) fail('系统默认模板不能直接修改，请先复制成自定义模板。');
  if (!existing && templates.length >= TEMPLATE_LIMIT) {
    fail('录题模板最多保存 50 套，请删除不再使用的模板后重试。');
  }
  if (sameNameExists(name, templates, existing?.id)) fail('已经存在同名录题模板。');
  const now = ctx.now();
  const record: DocumentEntryTemplateApi = {
    id: existing?.id ?? ctx.uuid(),
    name,
    config: normalizeEntryTemplateConfig(copy(request.config)),
    isBuiltIn: false,
    isDefault: Boolean(request.setAsDefault) || Boolean(existing?.isDefault),
    createdAt: existing?.createdAt ?? now,
    updatedAt: now,
  };
  const others = record.isDefault ? templates.map((template) => ({ ...template, isDefault: false })) : templates;
  const at = others.findIndex((template) => template.id === record.id);
  ctx.state.entryTemplates =
    at >= 0 ? others.map((template, i) => (i === at ? record : template)) : [...others, record];
  ctx.save();
  return copy(record);
}

export function setDefaultDocumentEntryTemplate(ctx: PreviewContext, id: string): DocumentEntryTemplateApi {
  const target = ctx.state.entryTemplates.find((template) => template.id === id);
  if (!target) fail('要设为默认的录题模板已经不存在。');
  const now = ctx.now();
  ctx.state.entryTemplates = ctx.state.entryTemplates.map((template) =>
    template === target ? { ...template, isDefault: true, updatedAt: now } : { ...template, isDefault: false },
  );
  ctx.save();
  return copy(ctx.state.entryTemplates.find((template) => template.id === id)!);
}

export function deleteDocumentEntryTemplate(ctx: PreviewContext, id: string): void {
  const target = ctx.state.entryTemplates.find((template) => template.id === id);
  if (!target) fail('要删除的录题模板已经不存在。');
  if (target.isBuiltIn) fail('系统默认模板不能删除。');
  const rest = ctx.state.entryTemplates.filter((template) => template !== target);
  ctx.state.entryTemplates = target.isDefault
    ? rest.map((template) => ({ ...template, isDefault: template.isBuiltIn }))
    : rest;
  ctx.save();
}
