// Which chosen or dropped file names the page refuses, before any command sees them.
import { desktopWords } from '@/shared/edition';

export type SourceKind = 'docx' | 'xlsx';

export const SIZE_LIMIT_BYTES = 104_857_600;
export const dropRefusalText = (): string =>
  `为确保读取的是真实本地文件，桌面版暂不接受拖放路径。请${desktopWords().throughFileWindow}重新选择。`;

export function fileNameOf(path: string): string {
  return path.split(/[\\/]/u).pop() ?? path;
}

/** The refusal of a name (and of a known size) for the expected kind, or null. */
export function nameRefusal(
  name: string,
  expected: SourceKind,
  size: number | null = null,
): { level: 'warning' | 'error'; text: string } | null {
  const extension = name.includes('.') ? (name.split('.').pop() ?? '').toLowerCase() : '';
  if (extension === 'doc') return { level: 'warning', text: '旧版 .doc 暂不支持，请先用 Word 或 WPS 另存为 .docx' };
  if (extension === 'xls' || extension === 'xlsm')
    return { level: 'warning', text: '旧版 .xls 和带宏的 .xlsm 暂不支持，请先另存为 .xlsx' };
  if (extension !== expected) return { level: 'error', text: `请选择 .${expected} 文件` };
  if (size !== null && size > SIZE_LIMIT_BYTES)
    return { level: 'error', text: '文件超过 100 MB 安全限制，请拆分后再导入' };
  return null;
}

/** A dropped file is checked by name like a chosen one and then refused all the same. */
export function dropRefusal(name: string, size: number): { level: 'warning' | 'error'; text: string } {
  const kind: SourceKind = name.toLowerCase().endsWith('.xlsx') ? 'xlsx' : 'docx';
  return nameRefusal(name, kind, size) ?? { level: 'warning', text: dropRefusalText() };
}
