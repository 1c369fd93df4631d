import { describe, expect, it, vi } from 'vitest';
import { runBankExport, type BankExportDeps } from '@/views/data/bankExportFlow';

function deps(overrides: Partial<BankExportDeps> = {}) {
  const said: string[] = [];
  const d: BankExportDeps = {
    desktop: true,
    pickPath: vi.fn(async () => '/home/u/bank.xlsx'),
    exportBank: vi.fn(async () => ({ questionCount: 12, outputBytes: 2048, outputPath: '/home/u/bank.xlsx' })),
    offerOpen: vi.fn(async () => 'reveal' as const),
    openFile: vi.fn(async () => null),
    revealFile: vi.fn(async () => null),
    info: (text) => said.push(`info ${text}`),
    success: (text) => said.push(`success ${text}`),
    error: (text) => said.push(`error ${text}`),
    today: new Date(2024, 2, 5),
    ...overrides,
  };
  return { d, said };
}

describe('runBankExport', () => {
  it('proposes the dated name, reports count and size, then shows the file', async () => {
    const { d, said } = deps();
    await runBankExport('xlsx', d);
    expect(d.pickPath).toHaveBeenCalledWith('xlsx', 'RAdadu_2024-03-05.xlsx');
    expect(d.exportBank).toHaveBeenCalledWith('xlsx', '/home/u/bank.xlsx');
    expect(d.offerOpen).toHaveBeenCalledWith('导出成功', 'Excel 数据已完成导出。');
    expect(d.revealFile).toHaveBeenCalledWith('/home/u/bank.xlsx');
    expect(d.openFile).not.toHaveBeenCalled();
    expect(said).toEqual(['success 已导出 12 道题，文件大小 2.0 KB']);
  });

  it('ends silently when the save window is cancelled', async () => {
    const { d, said } = deps({ pickPath: vi.fn(async () => null) });
    await runBankExport('docx', d);
    expect(d.exportBank).not.toHaveBeenCalled();
    expect(said).toEqual([]);
  });

  it.each([
    [
      'the core message',
      { message: '当前题库没有可导出的题目；回收站中的题目不会导出。' },
      'docx',
      '当前题库没有可导出的题目；回收站中的题目不会导出。',
    ],
    ['the Word fallback', {}, 'docx', 'Word 题库导出失败'],
    ['the Excel fallback', null, 'xlsx', 'Excel 数据导出失败'],
  ] as const)('shows %s on failure', async (_why, failure, format, text) => {
    const { d, said } = deps({ exportBank: vi.fn(async () => Promise.reject(failure)) });
    await runBankExport(format, d);
    expect(said).toEqual([`error ${text}`]);
    expect(d.offerOpen).not.toHaveBeenCalled();
  });

  it('says what failed when the file cannot be opened, and nothing when the box is closed', async () => {
    const opening = deps({
      offerOpen: vi.fn(async () => 'open' as const),
      openFile: vi.fn(async () => Promise.reject({})),
    });
    await runBankExport('docx', opening.d);
    expect(opening.said.at(-1)).toBe('error 无法打开导出文件');
    const why = {
      code: 'PAPER_EXPORT_REVEAL_FAILED',
      message: '无法定位：启动的程序以退出状态 3 结束，没有完成打开。',
    };
    const revealing = deps({
      offerOpen: vi.fn(async () => 'reveal' as const),
      revealFile: vi.fn(async () => Promise.reject(why)),
    });
    await runBankExport('docx', revealing.d);
    expect(revealing.said.at(-1)).toBe(`error 无法在文件资源管理器中定位导出文件：${why.message}`);
    const closed = deps({
      offerOpen: vi.fn(async () => null),
      exportBank: vi.fn(async () => ({ questionCount: 1, outputPath: '/p' })),
    });
    await runBankExport('docx', closed.d);
    expect(closed.said).toEqual(['success 已导出 1 道题，文件大小 未知大小']);
  });

  it('refuses outside the desktop program', async () => {
    const { d, said } = deps({ desktop: false });
    await runBankExport('docx', d);
    expect(d.pickPath).not.toHaveBeenCalled();
    expect(said).toEqual(['info 导出 Word 题库只能在 Windows 桌面版执行；浏览器演示不会读写电脑中的文件。']);
  });
});
