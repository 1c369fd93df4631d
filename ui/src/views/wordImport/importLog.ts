// The recognition log of a Word or Excel import as the page shows it while the review is prepared.
import type { ExcelImportAnalysisApi, WordImportStartApi } from '@/shared/api';

const SHOWN_DIAGNOSTICS = 6;

export function wordLogLines(
  result: Pick<WordImportStartApi, 'analysis' | 'images' | 'formulas' | 'tables'>,
): string[] {
  const { analysis } = result;
  const lines = [`已检查 ${analysis.partCount} 个文档部件和 ${analysis.paragraphCount} 个段落`];
  if (analysis.formulaCount !== 0) lines.push(`识别到 ${analysis.formulaCount} 个 Word 公式片段`);
  if (result.images.length > 0) lines.push(`已安全提取并登记 ${result.images.length} 个图片位置`);
  if (result.formulas.length > 0) {
    const omml = result.formulas.filter((formula) => formula.sourceKind === 'word_omml').length;
    lines.push(`已将 ${result.formulas.length - omml} 个 MathType 公式和 ${omml} 个 Word 原生公式转换为可编辑公式`);
  }
  if (result.tables.length > 0) lines.push(`已保留 ${result.tables.length} 个可编辑 Word 表格`);
  for (const diagnostic of analysis.diagnostics.slice(0, SHOWN_DIAGNOSTICS)) {
    lines.push(`${diagnostic.severity === 'error' ? '错误' : '提示'}：${diagnostic.message}`);
  }
  lines.push('文档读取完成，正在生成可人工审查的题目草稿');
  return lines;
}

export function excelLogLines(
  analysis: Pick<ExcelImportAnalysisApi, 'selectedSheetName' | 'headerRowNumber' | 'sourceItemCount' | 'warnings'>,
): string[] {
  return [
    `已读取工作表“${analysis.selectedSheetName}”，表头位于第 ${analysis.headerRowNumber} 行`,
    `识别到 ${analysis.sourceItemCount} 行题目数据`,
    ...analysis.warnings.map((warning) => `提示：${warning}`),
    'Excel 读取完成，正在生成可人工审查的题目草稿',
  ];
}
