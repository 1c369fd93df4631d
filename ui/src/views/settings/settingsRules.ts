import type { AppSettingsApi, WordTemplateApi } from '@/shared/api';
import { DEFAULT_FILENAME_PATTERN, defaultAppSettings } from '@/shared/appSettings';
import { formatLocalDate } from '@/shared/dates';
import { templateUsability, type TemplateUsabilityInput } from '@/shared/templateUsability';

export type SettingsSection = 'basic' | 'export' | 'backup' | 'confirmations' | 'maintenance';

export const SETTINGS_SECTIONS: ReadonlyArray<{ key: SettingsSection; label: string }> = [
  { key: 'basic', label: '常规设置' },
  { key: 'export', label: '导出设置' },
  { key: 'backup', label: '自动备份' },
  { key: 'confirmations', label: '操作确认' },
  { key: 'maintenance', label: '统计与回收站' },
];

export const EXAMPLE_PAPER_TITLE = '教育学期末试卷';

export const SETTINGS_KEYS: ReadonlyArray<keyof AppSettingsApi> = [
  'defaultExportDirectory',
  'defaultTemplateId',
  'exportFilenamePattern',
  'optionalConfirmations',
  'recentUnusedDays',
  'recentAddedDays',
  'recentUsedDays',
  'recycleRetentionDays',
  'recyclePolicy',
  'automaticBackupEnabled',
  'automaticBackupIntervalDays',
  'automaticBackupRetentionCount',
];

export const initialSettingsForm = (): AppSettingsApi => defaultAppSettings();

/** Copies exactly the twelve settings, in their order, from `source` into `target`. */
export function copySettings(target: AppSettingsApi, source: AppSettingsApi): void {
  const writable = target as unknown as Record<string, unknown>;
  for (const key of SETTINGS_KEYS) writable[key] = source[key];
}

/** The form as JSON text with the keys in a fixed order, so equal forms give equal texts. */
export function settingsSnapshot(form: AppSettingsApi): string {
  return JSON.stringify(Object.fromEntries(SETTINGS_KEYS.map((key) => [key, form[key]])));
}

export interface SettingsCheckFailure {
  message: string;
  section: SettingsSection;
}

function inRange(value: unknown, min: number, max: number): boolean {
  return typeof value === 'number' && value >= min && value <= max;
}

/** The page's own checks before saving; the first that fails names its message and section. */
export function checkSettingsForm(form: AppSettingsApi): SettingsCheckFailure | null {
  if (!form.defaultExportDirectory.trim()) return { message: '请填写默认保存路径', section: 'basic' };
  if (!form.exportFilenamePattern.trim()) return { message: '文件命名规则不能为空', section: 'export' };
  if (!inRange(form.automaticBackupIntervalDays, 1, 365)) {
    return { message: '自动备份间隔必须在 1 到 365 天之间', section: 'backup' };
  }
  if (!inRange(form.automaticBackupRetentionCount, 1, 50)) {
    return { message: '自动备份保留数量必须在 1 到 50 份之间', section: 'backup' };
  }
  return null;
}

/** What is sent to the core: trimmed folder and pattern, and no empty template identifier. */
export function settingsToSave(form: AppSettingsApi): AppSettingsApi {
  return {
    ...form,
    defaultExportDirectory: form.defaultExportDirectory.trim(),
    exportFilenamePattern: form.exportFilenamePattern.trim(),
    defaultTemplateId: form.defaultTemplateId ? form.defaultTemplateId : null,
  };
}

/** The example name under the pattern field, without the export's own file-name cleaning. */
export function exampleFileName(pattern: string, today: Date): string {
  const source = pattern.trim() || DEFAULT_FILENAME_PATTERN;
  const name = source.replaceAll('{title}', EXAMPLE_PAPER_TITLE).replaceAll('{date}', formatLocalDate(today));
  return `${name}.docx`;
}

export function withoutFinalStop(text: string): string {
  return text.endsWith('。') || text.endsWith('.') ? text.slice(0, -1) : text;
}

export interface TemplateOption {
  value: string;
  label: string;
  disabled: boolean;
}

type ListedTemplate = Pick<WordTemplateApi, 'id' | 'name'> & TemplateUsabilityInput;

export function templateOptions(
  templates: ReadonlyArray<ListedTemplate>,
  defaultTemplateId: string | null,
  templateListFailed: boolean,
): TemplateOption[] {
  const options = templates.map((template) => {
    const { usable, reason } = templateUsability(template, 'paper_only');
    return {
      value: template.id,
      label: usable ? template.name : `${template.name}（${withoutFinalStop(reason)}）`,
      disabled: !usable,
    };
  });
  const missingDefault =
    defaultTemplateId && !templateListFailed && !templates.some((template) => template.id === defaultTemplateId);
  if (missingDefault) {
    options.push({
      value: defaultTemplateId,
      label: `原默认模板已不存在 · ${defaultTemplateId.slice(0, 8)}`,
      disabled: true,
    });
  }
  return options;
}
