// Which Word template the layout starts from: the catalogue as the page reads it, which entries
// are usable, their labels, and the choice made when the layout opens.
import { BackendApi } from '@/shared/api';
import type { WordTemplateApi } from '@/shared/api';

export type LayoutTemplate = Pick<
  WordTemplateApi,
  'id' | 'name' | 'isDefault' | 'fileAvailable' | 'regionConfigured' | 'packageKind' | 'analysisStatus'
>;

/** The empty choice: no template, the standard A4 page. */
export const NO_TEMPLATE = '';
export const NO_TEMPLATE_LABEL = '不使用模板（标准 A4）';

export function usableForLayout(template: LayoutTemplate): boolean {
  return (
    template.fileAvailable &&
    template.regionConfigured &&
    template.packageKind === 'document' &&
    template.analysisStatus !== 'failed'
  );
}

/** The name with the first remark that applies. */
export function layoutTemplateLabel(template: LayoutTemplate): string {
  if (!template.fileAvailable) return `${template.name}（文件缺失）`;
  if (!template.regionConfigured) return `${template.name}（未配置试题区域）`;
  if (template.packageKind !== 'document') return `${template.name}（不是 DOCX 文档）`;
  if (template.analysisStatus === 'failed') return `${template.name}（分析失败）`;
  if (template.isDefault) return `${template.name}（默认）`;
  return template.name;
}

/** The paper's template, else the settings' default, else the one marked default, else the first usable. */
export function chooseLayoutTemplate(
  templates: readonly LayoutTemplate[],
  preferredTemplateId: string | null,
  defaultTemplateId: string | null,
): string {
  const usable = templates.filter(usableForLayout);
  const has = (id: string | null) => id !== null && usable.some((template) => template.id === id);
  if (has(preferredTemplateId)) return preferredTemplateId!;
  if (has(defaultTemplateId)) return defaultTemplateId!;
  return usable.find((template) => template.isDefault)?.id ?? usable[0]?.id ?? NO_TEMPLATE;
}

/** Whether applying the choice drops the stored layout: the empty choice equals a null preference. */
export function choiceDropsLayout(choice: string, preferredTemplateId: string | null): boolean {
  return (choice || null) !== (preferredTemplateId ?? null);
}

/** The catalogue; a failure reaches the caller, which shows its message. */
export async function readLayoutTemplates(): Promise<WordTemplateApi[]> {
  return BackendApi.listTemplates();
}

/** The warning for the template's shapes and text boxes that the canvas leaves out; '' for none. */
export function undrawnShapesWarning(preview: { undrawnShapeCount?: number | null } | null): string {
  const count = preview?.undrawnShapeCount ?? 0;
  return count > 0 ? `模板中的 ${count} 个图形或文本框在排版画布上不显示，导出的 Word 文件中保留` : '';
}
