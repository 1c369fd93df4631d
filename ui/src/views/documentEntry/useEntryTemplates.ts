// The entry templates on offer and the one the sheet is read under. The active one is a copy, so
// that a template edited in the dialog takes effect on the sheet only when it is chosen again.
import { computed, ref } from 'vue';
import { BackendApi, toErrorMessage, type DocumentEntryTemplateApi } from '@/shared/api';
import { chooseAction, toast } from '@/shared/feedback';
import {
  BUILT_IN_TEMPLATE_ID,
  builtInEntryTemplate,
  convertEntryMarkers,
  entryTemplateGuideText,
  withTemplate,
  withoutTemplate,
} from './entryTemplates';
import type { EntrySheet } from './useEntrySheet';

const copyTemplate = (template: DocumentEntryTemplateApi): DocumentEntryTemplateApi => ({
  ...template,
  config: { ...template.config },
});

export function useEntryTemplates(sheet: EntrySheet) {
  const { document, markChanged } = sheet;
  const templates = ref<DocumentEntryTemplateApi[]>([builtInEntryTemplate()]);
  const activeTemplate = ref<DocumentEntryTemplateApi>(builtInEntryTemplate());
  const guideText = computed(() => entryTemplateGuideText(activeTemplate.value.config));

  async function loadTemplates(): Promise<void> {
    try {
      const list = await BackendApi.listDocumentEntryTemplates();
      templates.value = list.length > 0 ? list : [builtInEntryTemplate()];
    } catch (failure) {
      templates.value = [builtInEntryTemplate()];
      toast.warning(toErrorMessage(failure, '读取录题模板失败，本次将使用系统默认模板。'));
    }
    const entry = templates.value.find((item) => item.isDefault) ?? templates.value[0] ?? builtInEntryTemplate();
    activeTemplate.value = copyTemplate(entry);
  }

  /** A restored draft is read under its own snapshot, or under the built-in template when it has none. */
  function resumeTemplate(snapshot: DocumentEntryTemplateApi | null): void {
    const listedBuiltIn = templates.value.find((item) => item.id === BUILT_IN_TEMPLATE_ID);
    activeTemplate.value = snapshot ?? copyTemplate(listedBuiltIn ?? builtInEntryTemplate());
  }

  function applyTemplate(template: DocumentEntryTemplateApi): void {
    activeTemplate.value = copyTemplate(template);
    markChanged();
  }

  async function switchTemplate(id: string): Promise<void> {
    const chosen = templates.value.find((item) => item.id === id);
    if (!chosen) {
      toast.warning('这套录题模板已经不存在，请重新选择。');
      return;
    }
    const active = activeTemplate.value;
    if (chosen.id === active.id && JSON.stringify(chosen.config) === JSON.stringify(active.config)) return;
    if (sheet.isBlank()) {
      applyTemplate(chosen);
      return;
    }
    const { content, count } = convertEntryMarkers(document.value, active.config, chosen.config);
    const answer = await chooseAction({
      title: '切换录题模板',
      type: count > 0 ? 'warning' : 'info',
      message:
        count > 0
          ? `检测到 ${count} 处当前模板的行首标记。是否把它们转换成“${chosen.name}”的格式？`
          : '当前文档中没有找到可自动转换的旧标记。你仍可只切换识别规则，原文字不会改变。',
      actions: [
        { key: 'rulesOnly', text: '只切换识别规则' },
        { key: 'confirm', text: count > 0 ? '转换标记并切换' : '切换识别规则' },
      ],
    });
    if (answer === null) return;
    if (answer === 'confirm') {
      if (count > 0) document.value = content;
      applyTemplate(chosen);
      if (count > 0) toast.success(`已安全转换 ${count} 处行首标记。`);
      return;
    }
    applyTemplate(chosen);
    toast.info('已切换识别规则，当前文档文字保持不变。');
  }

  function onTemplateSaved(template: DocumentEntryTemplateApi): void {
    templates.value = withTemplate(templates.value, template);
  }

  function onTemplateDeleted(id: string): void {
    templates.value = withoutTemplate(templates.value, id);
  }

  return {
    templates,
    activeTemplate,
    guideText,
    loadTemplates,
    resumeTemplate,
    switchTemplate,
    onTemplateSaved,
    onTemplateDeleted,
  };
}

export type EntryTemplates = ReturnType<typeof useEntryTemplates>;
