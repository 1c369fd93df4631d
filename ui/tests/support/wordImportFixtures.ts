import type { DocxFormulaOccurrenceApi, DocxImageOccurrenceApi, DocxTableApi, WordImportStartApi } from '@/shared/api';

export type WordImportResult = Pick<WordImportStartApi, 'analysis' | 'images' | 'formulas' | 'tables'>;

/** A Word import result with one analysis paragraph per text. */
export function wordImportResult(
  texts: string[],
  extras: Partial<{
    images: DocxImageOccurrenceApi[];
    formulas: DocxFormulaOccurrenceApi[];
    tables: DocxTableApi[];
  }> = {},
): WordImportResult {
  return {
    analysis: {
      sourcePath: '/tmp/a.docx',
      archiveBytes: 1,
      packageKind: 'document',
      isValid: true,
      visibleText: texts.join('\n'),
      paragraphCount: texts.length,
      formulaCount: 0,
      partCount: 1,
      totalUncompressedBytes: 1,
      paragraphs: texts.map((text, index) => ({ index, text, formulaCount: 0 })),
      diagnostics: [],
    },
    images: extras.images ?? [],
    formulas: extras.formulas ?? [],
    tables: extras.tables ?? [],
  };
}
