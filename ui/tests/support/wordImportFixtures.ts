import type { DocxFormulaOccurrenceApi, DocxImageOccurrenceApi, DocxTableApi, WordImportStartApi } from '@/shared/api';
import { buildWordReviewItems, type ReviewItem } from '@/views/wordImport/reviewItems';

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

/** Classified short-answer review items, one per stem, each with the answer "是". */
export function shortAnswerItems(stems: string[]): ReviewItem[] {
  const texts = stems.flatMap((stem, index) => [`${index + 1}. ${stem}`, '答案：是']);
  return buildWordReviewItems(wordImportResult(texts), [], { subjectId: 's', chapterId: 'c' }).items;
}
