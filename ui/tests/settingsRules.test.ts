import { describe, expect, it } from 'vitest';
import type { AppSettingsApi } from '@/shared/api';
import {
  checkSettingsForm,
  copySettings,
  exampleFileName,
  initialSettingsForm,
  settingsSnapshot,
  settingsToSave,
  templateOptions,
} from '@/views/settings/settingsRules';

function form(overrides: Partial<AppSettingsApi> = {}): AppSettingsApi {
  return { ...initialSettingsForm(), defaultExportDirectory: 'D:\\试卷', ...overrides };
}

describe('checkSettingsForm', () => {
  it.each([
    ['a complete form', {}, null],
    ['the bounds themselves', { automaticBackupIntervalDays: 365, automaticBackupRetentionCount: 50 }, null],
    ['the lower bounds', { automaticBackupIntervalDays: 1, automaticBackupRetentionCount: 1 }, null],
    ['a blank export folder', { defaultExportDirectory: '  ' }, { message: '请填写默认保存路径', section: 'basic' }],
    [
      'a blank folder before a blank pattern',
      { defaultExportDirectory: '', exportFilenamePattern: ' ' },
      { message: '请填写默认保存路径', section: 'basic' },
    ],
    ['a blank pattern', { exportFilenamePattern: '\t' }, { message: '文件命名规则不能为空', section: 'export' }],
    [
      'interval 0',
      { automaticBackupIntervalDays: 0 },
      { message: '自动备份间隔必须在 1 到 365 天之间', section: 'backup' },
    ],
    [
      'interval 366',
      { automaticBackupIntervalDays: 366 },
      { message: '自动备份间隔必须在 1 到 365 天之间', section: 'backup' },
    ],
    [
      'an interval cleared to nothing',
      { automaticBackupIntervalDays: null as unknown as number },
      { message: '自动备份间隔必须在 1 到 365 天之间', section: 'backup' },
    ],
    [
      'interval before retention',
      { automaticBackupIntervalDays: 0, automaticBackupRetentionCount: 0 },
      { message: '自动备份间隔必须在 1 到 365 天之间', section: 'backup' },
    ],
    [
      'retention 0',
      { automaticBackupRetentionCount: 0 },
      { message: '自动备份保留数量必须在 1 到 50 份之间', section: 'backup' },
    ],
    [
      'retention 51',
      { automaticBackupRetentionCount: 51 },
      { message: '自动备份保留数量必须在 1 到 50 份之间', section: 'backup' },
    ],
    [
      'backup bounds even with automatic backups off',
      { automaticBackupEnabled: false, automaticBackupRetentionCount: 51 },
      { message: '自动备份保留数量必须在 1 到 50 份之间', section: 'backup' },
    ],
  ])('%s', (_name, overrides, expected) => {
    expect(checkSettingsForm(form(overrides))).toEqual(expected);
  });
});

describe('settingsToSave', () => {
  it.each([
    [
      'trims the folder and the pattern',
      { defaultExportDirectory: '  D:\\试卷 ', exportFilenamePattern: ' {title} ' },
      { defaultExportDirectory: 'D:\\试卷', exportFilenamePattern: '{title}', defaultTemplateId: null },
    ],
    ['sends an empty template as null', { defaultTemplateId: '' }, { defaultTemplateId: null }],
    [
      'keeps a template identifier unchanged',
      { defaultTemplateId: '0190b7c2-0000-7000-8000-000000000001' },
      { defaultTemplateId: '0190b7c2-0000-7000-8000-000000000001' },
    ],
    ['keeps optionalConfirmations as stored', { optionalConfirmations: false }, { optionalConfirmations: false }],
  ])('%s', (_name, overrides, expected) => {
    const source = form(overrides);
    const before = JSON.stringify(source);
    expect(settingsToSave(source)).toMatchObject(expected);
    expect(JSON.stringify(source)).toBe(before);
  });
});

describe('dirty detection through the snapshot', () => {
  it('is equal after a change is undone by hand and differs while changed', () => {
    const current = form();
    const saved = settingsSnapshot(current);
    current.recentUsedDays = 45;
    expect(settingsSnapshot(current)).not.toBe(saved);
    current.recentUsedDays = 30;
    expect(settingsSnapshot(current)).toBe(saved);
  });

  it('does not depend on the key order of an answer and ignores extra keys', () => {
    const current = form();
    const saved = settingsSnapshot(current);
    const reordered = Object.fromEntries(Object.entries(form()).reverse()) as unknown as AppSettingsApi;
    const target = initialSettingsForm();
    copySettings(target, { ...reordered, colour: 'blue' } as AppSettingsApi);
    expect(settingsSnapshot(target)).toBe(saved);
    expect(Object.keys(target)).toHaveLength(12);
  });
});

describe('exampleFileName', () => {
  const today = new Date(2026, 0, 5, 23, 59);
  it.each([
    ['the default pattern', '{title}_{date}', '教育学期末试卷_2026-01-05.docx'],
    ['an empty pattern falls back to the default', '   ', '教育学期末试卷_2026-01-05.docx'],
    ['a title used twice', '{title}-{title}', '教育学期末试卷-教育学期末试卷.docx'],
    ['a pattern without variables', ' 期中 ', '期中.docx'],
    ['unknown variables left as typed', '{date}/{class}', '2026-01-05/{class}.docx'],
  ])('%s', (_name, pattern, expected) => {
    expect(exampleFileName(pattern, today)).toBe(expected);
  });
});

describe('templateOptions', () => {
  const usable = {
    id: '0190aaaa-1111-7000-8000-000000000001',
    name: '期末模板',
    fileAvailable: true,
    packageKind: 'document',
    analysisStatus: 'ready',
    anchors: [{ name: 'KX_QUESTIONS' }],
  };
  const missingFile = { ...usable, id: '0190bbbb-2222-7000-8000-000000000002', name: '旧模板', fileAvailable: false };
  const noRegion = { ...usable, id: '0190cccc-3333-7000-8000-000000000003', name: '空模板', anchors: [] };

  it('labels unusable templates with their reason in full-width brackets and disables them', () => {
    expect(templateOptions([usable, missingFile, noRegion], usable.id, false)).toEqual([
      { value: usable.id, label: '期末模板', disabled: false },
      { value: missingFile.id, label: '旧模板（受管模板文件不存在，请重新导入）', disabled: true },
      { value: noRegion.id, label: '空模板（缺少 KX_QUESTIONS 替换区域）', disabled: true },
    ]);
  });

  it('adds a disabled option for a default template that no longer exists', () => {
    expect(templateOptions([usable], '0190dead-beef-7000-8000-000000000009', false)).toEqual([
      { value: usable.id, label: '期末模板', disabled: false },
      { value: '0190dead-beef-7000-8000-000000000009', label: '原默认模板已不存在 · 0190dead', disabled: true },
    ]);
  });

  it.each([
    ['the list failed to load', '0190dead-beef-7000-8000-000000000009', true],
    ['no default is set', null, false],
  ])('adds nothing when %s', (_name, defaultId, failed) => {
    expect(templateOptions([], defaultId, failed)).toEqual([]);
  });
});
