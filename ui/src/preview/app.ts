// The start record, the settings, the sample pickers and the in-memory images.
import type {
  AppInitializeResultApi,
  AppSettingsApi,
  ManagedImageApi,
  StoreManagedImageInputApi,
} from '@/shared/api/types';
import { trimWhiteSpace } from '@/shared/text';
import type { PreviewContext } from './context';
import { copy, fail } from './rules';

export const PREVIEW_APP_VERSION = '0.1.77';

export function initialize(ctx: PreviewContext): AppInitializeResultApi {
  const live = ctx.state.questions.filter((question) => !question.deletedAt);
  const count = (key: (question: (typeof live)[number]) => boolean) => live.filter(key).length;
  const paperItems = ctx.state.papers.flatMap((paper) => paper.items);
  return {
    initialized: ctx.state.subjects.length > 0,
    dataRoot: ctx.state.dataRoot,
    subjects: copy(ctx.state.subjects).map((subject) => ({
      ...subject,
      questionCount: count((question) => question.subjectId === subject.id),
      chapters: subject.chapters.map((chapter) => ({
        ...chapter,
        questionCount: count((question) => question.chapterId === chapter.id),
      })),
    })),
    tags: copy(ctx.state.tags).map((tag) => ({
      ...tag,
      questionCount: count((question) => question.tags.some((own) => own.id === tag.id)),
    })),
    questionTypes: copy(ctx.memory.questionTypes).map((type) => ({
      ...type,
      questionCount: count((question) => question.type === type.code),
      paperItemCount: paperItems.filter((item) => item.snapshot?.type === type.code).length,
    })),
    pendingDraftCount:
      ctx.state.questionDrafts.length +
      Number(ctx.state.documentDraft !== null) +
      Number(ctx.state.wordImportDraft !== null),
    databaseHealthy: true,
    appVersion: PREVIEW_APP_VERSION,
  };
}

export const getSettings = (ctx: PreviewContext): AppSettingsApi => copy(ctx.state.settings);

export function saveSettings(ctx: PreviewContext, settings: AppSettingsApi): AppSettingsApi {
  ctx.state.settings = copy(settings);
  for (const template of ctx.state.templates) template.isDefault = template.id === settings.defaultTemplateId;
  ctx.save();
  return copy(ctx.state.settings);
}

export const pickDocxFile = () => 'C:\\Users\\Teacher\\Documents\\示例试卷模板.docx';
export const pickBackupFile = () => 'C:\\Users\\Teacher\\Documents\\vazo\\backup\\示例完整备份.rmz';
export const pickBackupSavePath = (ctx: PreviewContext) =>
  `C:\\Users\\Teacher\\Documents\\vazo\\backup\\RAdadu备份_${ctx.now()}.rmz`;
export const pickDataDirectory = () => 'D:\\vazo数据_空目录';
export const pickExportDirectory = () => 'D:\\教师资料\\题库导出';

export function getManagedImage(ctx: PreviewContext, resourceId: string): ManagedImageApi {
  const image = ctx.memory.images.get(resourceId);
  if (!image) fail(`浏览器预览中没有受管图片资源：${resourceId}`, 'RESOURCE_NOT_FOUND');
  return copy(image);
}

export function storeManagedImages(ctx: PreviewContext, images: StoreManagedImageInputApi[]): ManagedImageApi[] {
  return (Array.isArray(images) ? images : []).map((input) => {
    const data = trimWhiteSpace(typeof input?.dataBase64 === 'string' ? input.dataBase64 : '');
    const known = ctx.memory.imageIdsByData.get(data);
    if (known) return copy(ctx.memory.images.get(known)!);
    const image: ManagedImageApi = {
      resourceId: ctx.uuid(),
      mimeType: data.startsWith('/9j/') ? 'image/jpeg' : 'image/png',
      dataBase64: data,
      widthPx: null,
      heightPx: null,
    };
    ctx.memory.images.set(image.resourceId, image);
    ctx.memory.imageIdsByData.set(data, image.resourceId);
    return copy(image);
  });
}
