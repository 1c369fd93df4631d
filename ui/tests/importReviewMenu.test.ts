import { describe, expect, it, vi } from 'vitest';
import { reviewMenuItems, saveExcelTemplate, type TemplateCalls } from '@/views/wordImport/reviewMenu';

describe('the review list menu', () => {
  it.each([
    [2, { subjectId: 's', chapterId: 'c' }, false],
    [0, { subjectId: 's', chapterId: 'c' }, true],
    [2, { subjectId: 's', chapterId: '' }, true],
  ])('with %s ticked and the place %j, the batch classification is disabled: %s', (ticked, place, disabled) => {
    const classify = reviewMenuItems(ticked, place).find((item) => item.id === 'classify');
    expect(classify).toMatchObject({ label: `应用当前批量分类到已选 ${ticked} 题`, disabled });
  });
});

describe('the Excel fill-in template', () => {
  function calls(overrides: Partial<TemplateCalls> = {}): TemplateCalls {
    return {
      pickPath: vi.fn(async () => '/home/t/模板.xlsx'),
      create: vi.fn(async () => ({ outputFilename: '模板.xlsx', outputPath: '/home/t/模板.xlsx' })),
      offerReveal: vi.fn(async () => true),
      reveal: vi.fn(async () => null),
      failed: vi.fn(),
      ...overrides,
    };
  }

  it('suggests a dated name, offers the folder and shows it when asked', async () => {
    const c = calls();
    await saveExcelTemplate(c, new Date(Date.UTC(2026, 11, 19)));
    expect(c.pickPath).toHaveBeenCalledWith('RAdadu_Excel导入模板_2026-12-19.xlsx');
    expect(c.offerReveal).toHaveBeenCalledWith('Excel 导入模板已生成', '模板“模板.xlsx”已保存。是否打开所在文件夹？');
    expect(c.reveal).toHaveBeenCalledWith('/home/t/模板.xlsx');
  });

  it('writes nothing without a chosen place, and reports a failure', async () => {
    const none = calls({ pickPath: vi.fn(async () => null) });
    await saveExcelTemplate(none);
    expect(none.create).not.toHaveBeenCalled();
    const failing = calls({ create: vi.fn(async () => Promise.reject(new Error('满了'))) });
    await saveExcelTemplate(failing);
    expect(failing.failed).toHaveBeenCalledWith(new Error('满了'));
    expect(failing.reveal).not.toHaveBeenCalled();
  });
});
