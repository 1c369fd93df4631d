import { beforeEach, describe, expect, it, vi } from 'vitest';
import { BackendApi } from '@/shared/api';
import {
  choiceDropsLayout,
  chooseLayoutTemplate,
  layoutTemplateLabel,
  readLayoutTemplates,
  undrawnShapesWarning,
  type LayoutTemplate,
} from '@/views/papers/layoutTemplates';

const template = (id: string, over: Partial<LayoutTemplate> = {}): LayoutTemplate => ({
  id,
  name: id,
  isDefault: false,
  fileAvailable: true,
  regionConfigured: true,
  packageKind: 'document',
  analysisStatus: 'ready',
  ...over,
});

describe('layout templates', () => {
  beforeEach(() => vi.restoreAllMocks());

  it('labels with the first remark that applies', () => {
    expect(layoutTemplateLabel(template('a', { fileAvailable: false, regionConfigured: false }))).toBe('a（文件缺失）');
    expect(layoutTemplateLabel(template('a', { regionConfigured: false, isDefault: true }))).toBe(
      'a（未配置试题区域）',
    );
    expect(layoutTemplateLabel(template('a', { packageKind: 'template' }))).toBe('a（不是 DOCX 文档）');
    expect(layoutTemplateLabel(template('a', { analysisStatus: 'failed' }))).toBe('a（分析失败）');
    expect(layoutTemplateLabel(template('a', { isDefault: true }))).toBe('a（默认）');
  });

  it('chooses the preferred, the settings default, the marked default, the first usable, or none', () => {
    const list = [template('x', { fileAvailable: false }), template('a'), template('b', { isDefault: true })];
    expect(chooseLayoutTemplate(list, 'a', 'b')).toBe('a');
    expect(chooseLayoutTemplate(list, 'x', 'a')).toBe('a');
    expect(chooseLayoutTemplate(list, 'x', null)).toBe('b');
    expect(chooseLayoutTemplate([template('a')], null, null)).toBe('a');
    expect(chooseLayoutTemplate([], 'a', null)).toBe('');
    expect(choiceDropsLayout('', null)).toBe(false);
    expect(choiceDropsLayout('', 'x')).toBe(true);
    expect(choiceDropsLayout('a', 'a')).toBe(false);
  });

  it('passes every failure of the catalogue on to the page', async () => {
    vi.spyOn(BackendApi, 'listTemplates').mockRejectedValue('Command list_templates not found');
    await expect(readLayoutTemplates()).rejects.toBe('Command list_templates not found');
    vi.spyOn(BackendApi, 'listTemplates').mockRejectedValue({ code: 'DATABASE_ERROR', message: 'x' });
    await expect(readLayoutTemplates()).rejects.toMatchObject({ code: 'DATABASE_ERROR' });
  });

  it('names the shapes and text boxes the canvas leaves out', () => {
    expect(undrawnShapesWarning({ undrawnShapeCount: 3 })).toBe(
      '模板中的 3 个图形或文本框在排版画布上不显示，导出的 Word 文件中保留',
    );
    for (const preview of [null, {}, { undrawnShapeCount: 0 }, { undrawnShapeCount: null }])
      expect(undrawnShapesWarning(preview)).toBe('');
  });
});
