// The bank export as the data page runs it, apart from the page: choose a path, export, report,
// then offer to open the file or show it in the file manager.
import { withFailureText } from '@/shared/api/errors';
import { desktopWords } from '@/shared/edition';
import { formatBankFileSize, suggestedBankFileName } from '@/shared/exportRules';

export type BankFormat = 'docx' | 'xlsx';

export interface BankExportAnswer {
  questionCount: number;
  outputBytes?: number | null;
  outputPath: string;
}

export interface BankExportDeps {
  desktop: boolean;
  pickPath(format: BankFormat, suggestedName: string): Promise<string | null>;
  exportBank(format: BankFormat, outputPath: string): Promise<BankExportAnswer>;
  /** The confirmation's button, or null when it was closed without one. */
  offerOpen(title: string, message: string): Promise<'open' | 'reveal' | null>;
  openFile(path: string): Promise<unknown>;
  revealFile(path: string): Promise<unknown>;
  info(text: string): void;
  success(text: string): void;
  error(text: string): void;
  today?: Date;
}

const FORMS = {
  docx: { action: '导出 Word 题库', done: 'Word 题库', failed: 'Word 题库导出失败' },
  xlsx: { action: '导出 Excel 数据', done: 'Excel 数据', failed: 'Excel 数据导出失败' },
} as const;

function messageOf(failure: unknown, fallback: string): string {
  const message = (failure as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message.trim() ? message : fallback;
}

/** Runs one export to its end; never throws. */
export async function runBankExport(format: BankFormat, deps: BankExportDeps): Promise<void> {
  const form = FORMS[format];
  if (!deps.desktop) {
    deps.info(`${form.action}只能在 Windows 桌面版执行；浏览器演示不会读写电脑中的文件。`);
    return;
  }
  let answer: BankExportAnswer;
  try {
    const path = await deps.pickPath(format, suggestedBankFileName(format, deps.today ?? new Date()));
    if (!path) return;
    answer = await deps.exportBank(format, path);
  } catch (failure) {
    deps.error(messageOf(failure, form.failed));
    return;
  }
  deps.success(`已导出 ${answer.questionCount} 道题，文件大小 ${formatBankFileSize(answer.outputBytes)}`);
  const choice = await deps.offerOpen('导出成功', `${form.done}已完成导出。`);
  try {
    if (choice === 'open') await deps.openFile(answer.outputPath);
    if (choice === 'reveal') await deps.revealFile(answer.outputPath);
  } catch (failure) {
    const sentence = choice === 'open' ? '无法打开导出文件' : `无法在${desktopWords().fileManager}中定位导出文件`;
    deps.error(withFailureText(sentence, failure));
  }
}
