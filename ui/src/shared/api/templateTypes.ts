// The template records of the command channel, as the core writes them.

export interface DocxDiagnosticApi {
  severity: 'error' | 'warning' | 'info' | string;
  code: string;
  partName: string | null;
  message: string;
  suggestedAction: string | null;
}

export interface TextSpanApi {
  start: number;
  end: number;
}

export interface TemplateAnchorApi {
  name: string;
  kind: string;
  partName: string;
  replacementSpan: TextSpanApi;
  containerSpan: TextSpanApi;
  paragraphIndex: number | null;
}

export interface WordTemplateApi {
  id: string;
  name: string;
  fileName: string;
  fileSha256Hex: string;
  fileByteSize: number;
  analysisStatus: string;
  analysisSchemaVersion: number;
  parserVersion: string;
  rowVersion: number;
  createdAt: number;
  updatedAt: number;
  lastVerifiedAt: number | null;
  isDefault: boolean;
  fileAvailable: boolean;
  regionConfigured: boolean;
  packageKind: 'document' | 'template' | string;
  anchors: TemplateAnchorApi[];
  diagnostics: DocxDiagnosticApi[];
}

export interface TemplateImportResultApi {
  imported: boolean;
  template: WordTemplateApi | null;
  diagnostics: DocxDiagnosticApi[];
}

export type TemplateRegionMode = 'replace_range' | 'document_end' | 'replace_paragraph' | 'after_paragraph';

export interface TemplateRegionPlacementApi {
  mode: TemplateRegionMode;
  paragraphIndex?: number | null;
  endParagraphIndex?: number | null;
}

export interface TemplateStyleSamplesApi {
  sectionHeadingParagraphIndex?: number | null;
  questionParagraphIndex?: number | null;
  optionParagraphIndex?: number | null;
  answerParagraphIndex?: number | null;
  explanationParagraphIndex?: number | null;
}

export interface ConfigureTemplateRegionsRequestApi {
  templateId: string;
  baseRowVersion: number;
  questions: TemplateRegionPlacementApi;
  styleSamples?: TemplateStyleSamplesApi | null;
  title?: TemplateRegionPlacementApi | null;
}

export interface TemplateParagraphApi {
  index: number;
  text: string;
  /** "body", "cell-N" or "textbox-N": a replaced range begins and ends in the same one. */
  container?: string;
}

export interface TemplateConfigurationPreviewApi {
  templateId: string;
  templateName: string;
  rowVersion: number;
  paragraphs: TemplateParagraphApi[];
  hasQuestionsAnchor: boolean;
  hasTitleAnchor: boolean;
  /** The first paragraph of the questions anchor, which `paragraphs` leaves out; null without one. */
  questionsAnchor?: TemplateParagraphApi | null;
}

export interface TemplatePageSetupApi {
  widthTwips: number;
  heightTwips: number;
  marginTopTwips: number;
  marginRightTwips: number;
  marginBottomTwips: number;
  marginLeftTwips: number;
  headerTwips: number;
  footerTwips: number;
  columnCount: number;
  columnGapTwips: number;
  columnSeparator: boolean;
  documentGridType: string | null;
  documentGridLinePitchTwips: number | null;
}

export interface ParagraphStylePrototypeApi {
  sourceParagraphIndex: number;
  paragraphProperties: string; // hex of the copied w:pPr
  runProperties: string; // hex of the copied w:rPr
}

export interface TemplateSealRunApi {
  text: string;
  underline: boolean;
  sizeHalfPoints: number | null;
}

export interface TemplateSideSealApi {
  horizontalRelativeFrom: string | null;
  verticalRelativeFrom: string | null;
  horizontalOffsetEmu: number | null;
  verticalOffsetEmu: number | null;
  pageXEmu: number | null;
  pageYEmu: number | null;
  widthEmu: number;
  heightEmu: number;
  textDirection: string | null;
  lineXEmu: number | null;
  lineWidthEmu: number | null;
  lineDash: string | null;
  lines: { alignment: string | null; runs: TemplateSealRunApi[] }[];
}

/** A picture of a cell paragraph, at its place in the paragraph's text (in code points). */
export interface TemplatePictureApi {
  charOffset: number;
  mimeType: 'image/png' | 'image/jpeg';
  /** The picture's bytes in base64. */
  data: string;
  widthPx: number;
  heightPx: number;
}

export interface TemplateTableParagraphApi {
  text: string;
  style: ParagraphStylePrototypeApi;
  pictures?: TemplatePictureApi[];
}

export interface TemplateTableCellApi {
  columnSpan: number;
  /** Rows a vertical merge reaches down; the cells merged away are left out of the rows below. */
  rowSpan: number;
  widthTwips: number | null;
  verticalAlignment: 'top' | 'center' | 'bottom' | null;
  /** Six hexadecimal digits. */
  fill: string | null;
  paragraphs: TemplateTableParagraphApi[];
  /** Tables inside the cell, each after that many of its paragraphs. */
  tables?: TemplateNestedTableApi[];
}

export interface TemplateNestedTableApi {
  afterParagraphs: number;
  table: TemplateLayoutTableApi;
}

export interface TemplateTableRowApi {
  heightTwips: number | null;
  exactHeight: boolean;
  cells: TemplateTableCellApi[];
}

export interface TemplateLayoutTableApi {
  columnWidthsTwips: number[];
  alignment: string | null;
  borders: 'all' | 'none' | 'outer' | 'inner';
  rows: TemplateTableRowApi[];
}

export interface TemplateLayoutBlockApi {
  kind: 'static' | 'sideSeal' | 'table' | 'title' | 'questions';
  /** A table's: its cells' texts, a tab between cells and a line break after each row. */
  text: string;
  style: ParagraphStylePrototypeApi | null;
  /** Left out when the block has no side seal. */
  sideSeal?: TemplateSideSealApi | null;
  /** Left out when the block is no table. */
  table?: TemplateLayoutTableApi | null;
}

export interface TemplateFontThemeApi {
  majorLatin: string | null;
  majorEastAsia: string | null;
  minorLatin: string | null;
  minorEastAsia: string | null;
}

export interface TemplateStyleProfileApi {
  schemaVersion: number;
  sourceRange: { startParagraphIndex: number; endParagraphIndex: number } | null;
  roles: Record<string, ParagraphStylePrototypeApi>;
}

export interface TemplateLayoutPreviewApi {
  templateId: string;
  templateName: string;
  rowVersion: number;
  page: TemplatePageSetupApi;
  blocks: TemplateLayoutBlockApi[];
  fontTheme: TemplateFontThemeApi;
  pageNumberFormat: string | null;
  styleProfile: TemplateStyleProfileApi | null;
  /** The body's shapes and text boxes that the layout canvas does not draw; the Word export keeps them. */
  undrawnShapeCount?: number;
  /** The rPr of the default paragraph style, then the document defaults', as hexadecimal UTF-8. */
  defaultRunProperties?: string;
}
