import { afterEach, describe, expect, it } from 'vitest';
import { editionName } from '@/shared/edition';
import { dropRefusal } from '@/views/wordImport/fileChoice';
import { installStubBridge, removeStubBridge } from './support/stubBridge';

describe('the desktop the shell names', () => {
  afterEach(removeStubBridge);

  it.each([
    ['linux', 'Linux 桌面版', '请通过文件选择窗口重新选择。'],
    ['windows', 'Windows 桌面版', '请通过 Windows 文件窗口重新选择。'],
    [undefined, 'Windows 桌面版', '请通过 Windows 文件窗口重新选择。'],
  ] as const)('%s', (desktop, edition, refusalEnd) => {
    Object.assign(installStubBridge(), { desktop });
    expect(editionName(true)).toBe(edition);
    expect(dropRefusal('题库.xlsx', 10).text.endsWith(refusalEnd)).toBe(true);
  });

  it('a plain browser is the demonstration', () => {
    expect(editionName(false)).toBe('浏览器界面演示');
  });
});
