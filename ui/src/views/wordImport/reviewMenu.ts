// The review list's context menu, and the Excel fill-in template saved from the page.
import type { ContextMenuItem } from '@/components/AppContextMenu.vue';
import type { Classification } from './batchClassification';

/** The menu of one item; the batch classification applies only to ticked items and a full place. */
export function reviewMenuItems(tickedCount: number, place: Classification): ContextMenuItem[] {
  return [
    { id: 'only', label: '仅勾选这道题' },
    { id: 'same-type', label: '勾选全部同题型题目' },
    { id: 'from-here', label: '勾选从此题到末尾' },
    {
      id: 'classify',
      label: `应用当前批量分类到已选 ${tickedCount} 题`,
      dividerBefore: true,
      disabled: tickedCount === 0 || !place.subjectId || !place.chapterId,
    },
    { id: 'copy', label: '复制题干' },
    { id: 'skip', label: '明确跳过并移出', danger: true, dividerBefore: true },
  ];
}

export interface TemplateCalls {
  pickPath(suggestedName: string): Promise<string | null>;
  create(outputPath: string): Promise<{ outputFilename: string; outputPath: string }>;
  /** Asks whether to show the saved template in its folder. */
  offerReveal(title: string, message: string): Promise<boolean>;
  reveal(outputPath: string): Promise<unknown>;
  failed(failure: unknown): void;
}

/** "下载 Excel 导入模板": chosen place, written template, and its folder when asked for. */
export async function saveExcelTemplate(calls: TemplateCalls, today = new Date()): Promise<void> {
  try {
    const date = today.toISOString().slice(0, 10);
    const outputPath = await calls.pickPath(`RAdadu_Excel导入模板_${date}.xlsx`);
    if (!outputPath) return;
    const result = await calls.create(outputPath);
    const reveal = await calls.offerReveal(
      'Excel 导入模板已生成',
      `模板“${result.outputFilename}”已保存。是否打开所在文件夹？`,
    );
    if (reveal) await calls.reveal(result.outputPath);
  } catch (failure) {
    calls.failed(failure);
  }
}
