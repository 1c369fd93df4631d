// The Word-template catalogue: records only, no files; the previews show fixed samples.
import type {
  ConfigureTemplateRegionsRequestApi,
  TemplateAnchorApi,
  TemplateConfigurationPreviewApi,
  TemplateImportResultApi,
  TemplateRegionPlacementApi,
  WordTemplateApi,
} from '@/shared/api/types';
import { trimWhiteSpace } from '@/shared/text';
import type { PreviewContext } from './context';
import { checkedName, copy, fail, isPresent, sameNameExists, sampleDigest } from './rules';

const PART = 'word/document.xml';

function listed(templates: WordTemplateApi[]): WordTemplateApi[] {
  return copy(
    [...templates].sort(
      (a, b) =>
        Number(b.isDefault) - Number(a.isDefault) || b.updatedAt - a.updatedAt || a.name.localeCompare(b.name, 'zh-CN'),
    ),
  );
}

export const listTemplates = (ctx: PreviewContext) => listed(ctx.state.templates);

/** The template, after the id and (when given) row-version checks that come first everywhere. */
function templateOf(ctx: PreviewContext, id: string, baseRowVersion?: number): WordTemplateApi {
  const template = ctx.state.templates.find((item) => item.id === id);
  if (!template) fail('找不到指定模板，请刷新页面后重试。', 'TEMPLATE_NOT_FOUND');
  if (baseRowVersion !== undefined && template.rowVersion !== baseRowVersion) {
    fail('这个模板已在其他窗口中更新，请刷新页面后重试。', 'TEMPLATE_VERSION_CONFLICT');
  }
  return template;
}

function templateName(ctx: PreviewContext, text: unknown, exceptId?: string): string {
  const name = checkedName(text, '模板', 200);
  if (sameNameExists(name, ctx.state.templates, exceptId)) fail('已经存在同名模板。');
  return name;
}

function anchor(
  name: string,
  kind: string,
  replacement: [number, number],
  container: [number, number],
  paragraphIndex: number | null,
): TemplateAnchorApi {
  return {
    name,
    kind,
    partName: PART,
    replacementSpan: { start: replacement[0], end: replacement[1] },
    containerSpan: { start: container[0], end: container[1] },
    paragraphIndex,
  };
}

export function importTemplate(ctx: PreviewContext, sourcePath: string, name?: string): TemplateImportResultApi {
  const parts = trimWhiteSpace(sourcePath ?? '')
    .split(/[\\/]/)
    .filter((part) => part !== '');
  const fileName = parts[parts.length - 1] ?? '';
  const extension = /\.(docx|dotx)$/i.exec(fileName)?.[1]?.toLowerCase();
  if (!extension) {
    return {
      imported: false,
      template: null,
      diagnostics: [
        {
          severity: 'error',
          code: 'DOCX_TEMPLATE_EXTENSION_UNSUPPORTED',
          partName: null,
          message: '只能导入 .docx 或 .dotx 格式的 Word 模板。',
          suggestedAction: '请在 Word 中将文件另存为 .docx 或 .dotx 后重试。',
        },
      ],
    };
  }
  const finalName = templateName(ctx, name ?? fileName.slice(0, -'.docx'.length));
  const now = ctx.now();
  const template: WordTemplateApi = {
    id: ctx.uuid(),
    name: finalName,
    fileName,
    fileSha256Hex: sampleDigest(`${sourcePath}\u0000${fileName}\u000065536`),
    fileByteSize: 65_536,
    analysisStatus: 'ready',
    analysisSchemaVersion: 1,
    parserVersion: 'w1-mock-1',
    rowVersion: 1,
    createdAt: now,
    updatedAt: now,
    lastVerifiedAt: now,
    isDefault: false,
    fileAvailable: true,
    regionConfigured: true,
    packageKind: extension === 'dotx' ? 'template' : 'document',
    anchors: [anchor('KX_QUESTIONS', 'content_control', [256, 512], [192, 576], 0)],
    diagnostics: [],
  };
  ctx.state.templates.push(template);
  ctx.save();
  return { imported: true, template: copy(template), diagnostics: [] };
}

export function getTemplateConfigurationPreview(ctx: PreviewContext, id: string): TemplateConfigurationPreviewApi {
  const template = templateOf(ctx, id);
  const texts = [
    '学校：__________　班级：__________　姓名：__________',
    template.name,
    '请认真作答，并将答案填写在指定位置。',
    '',
  ];
  return {
    templateId: template.id,
    templateName: template.name,
    rowVersion: template.rowVersion,
    paragraphs: texts.map((text, index) => ({ index, text })),
    hasQuestionsAnchor: template.anchors.some((item) => item.name === 'KX_QUESTIONS'),
    hasTitleAnchor: template.anchors.some((item) => item.name === 'KX_TITLE'),
    questionsAnchor: template.anchors.some((item) => item.name === 'KX_QUESTIONS')
      ? { index: texts.length, text: '', container: 'body' }
      : null,
  };
}

export function getTemplateLayoutPreview(ctx: PreviewContext, id: string): Record<string, unknown> {
  const template = templateOf(ctx, id);
  if (!template.regionConfigured) fail('这个模板还没有配置试题替换区域。', 'TEMPLATE_REGION_NOT_CONFIGURED');
  const block = (kind: string, text: string) => ({ kind, text, style: null });
  return {
    page: {
      widthTwips: 11906,
      heightTwips: 16838,
      marginTopTwips: 1440,
      marginRightTwips: 1440,
      marginBottomTwips: 1440,
      marginLeftTwips: 1440,
      headerTwips: 720,
      footerTwips: 720,
      columnCount: 1,
      columnGapTwips: 720,
      columnSeparator: false,
      documentGridType: null,
      documentGridLinePitchTwips: null,
    },
    blocks: [
      block('static', '学校：_________　班级：_________　姓名：_________'),
      block('title', ''),
      block('questions', ''),
    ],
    fontTheme: { majorLatin: 'Calibri Light', majorEastAsia: '宋体', minorLatin: 'Calibri', minorEastAsia: '宋体' },
    pageNumberFormat: null,
    styleProfile: null,
  };
}

const needsParagraph = (placement: TemplateRegionPlacementApi | null | undefined) =>
  Boolean(placement) && placement!.mode !== 'document_end';
const paragraphOf = (placement: TemplateRegionPlacementApi) =>
  placement.mode === 'document_end' ? null : (placement.paragraphIndex ?? null);

function checkRegions(request: ConfigureTemplateRegionsRequestApi): void {
  const questions = request.questions;
  if (needsParagraph(questions) && !isPresent(questions.paragraphIndex)) fail('请选择题目替换区域对应的模板段落。');
  if (questions.mode === 'replace_range') {
    const start = questions.paragraphIndex!;
    const end = questions.endParagraphIndex;
    if (!isPresent(end)) fail('请选择原试题区域的开始和结束段落。');
    if (start > end) fail('试题开始段落不能排在结束段落之后。');
    const sample = request.styleSamples?.questionParagraphIndex;
    if (!isPresent(sample) || sample < start || sample > end) fail('请选择试题区域内的题号和题干格式样本。');
  }
  const title = request.title;
  if (!title) return;
  if (needsParagraph(title) && !isPresent(title.paragraphIndex)) fail('请选择试卷标题替换区域对应的模板段落。');
  const titleParagraph = title.paragraphIndex ?? null;
  const insideRange =
    questions.mode === 'replace_range' &&
    titleParagraph !== null &&
    titleParagraph >= questions.paragraphIndex! &&
    titleParagraph <= questions.endParagraphIndex!;
  const samePlace = title.mode === questions.mode && paragraphOf(title) === paragraphOf(questions);
  if (insideRange || samePlace) fail('试卷标题区域与题目区域不能使用同一个插入位置。');
}

export function configureTemplateRegions(
  ctx: PreviewContext,
  request: ConfigureTemplateRegionsRequestApi,
): WordTemplateApi {
  const template = templateOf(ctx, request?.templateId, request?.baseRowVersion);
  checkRegions(request);
  const questions = request.questions;
  const anchors = [
    anchor(
      'KX_QUESTIONS',
      questions.mode === 'replace_range' ? 'content_control' : 'paragraph_marker',
      [512, 640],
      [480, 672],
      paragraphOf(questions),
    ),
    ...(request.title
      ? [anchor('KX_TITLE', 'paragraph_marker', [256, 384], [224, 416], paragraphOf(request.title))]
      : template.anchors.filter((item) => item.name === 'KX_TITLE')),
  ];
  const now = ctx.now();
  Object.assign(template, {
    anchors,
    analysisStatus: 'ready',
    regionConfigured: true,
    fileSha256Hex: sampleDigest(`${template.fileSha256Hex}\u0000${JSON.stringify(request)}\u0000${now}`),
    fileByteSize: template.fileByteSize + 128,
    rowVersion: template.rowVersion + 1,
    updatedAt: now,
    lastVerifiedAt: now,
  });
  ctx.save();
  return copy(template);
}

export function renameTemplate(ctx: PreviewContext, id: string, name: string, baseRowVersion: number): WordTemplateApi {
  const template = templateOf(ctx, id, baseRowVersion);
  template.name = templateName(ctx, name, id);
  template.rowVersion += 1;
  template.updatedAt = ctx.now();
  ctx.save();
  return copy(template);
}

export function deleteTemplate(ctx: PreviewContext, id: string, baseRowVersion: number): void {
  templateOf(ctx, id, baseRowVersion);
  ctx.state.templates = ctx.state.templates.filter((item) => item.id !== id);
  if (ctx.state.settings.defaultTemplateId === id) ctx.state.settings.defaultTemplateId = null;
  ctx.save();
}

export function setDefaultTemplate(ctx: PreviewContext, id: string, baseRowVersion: number): void {
  const template = templateOf(ctx, id, baseRowVersion);
  if (template.anchors.filter((item) => item.name === 'KX_QUESTIONS').length !== 1) {
    fail('请先为模板配置唯一的题目替换区域，再设为默认模板。');
  }
  for (const item of ctx.state.templates) item.isDefault = item.id === id;
  ctx.state.settings.defaultTemplateId = id;
  ctx.save();
}
