// The content check the duplicate check runs first: the slot rules, the option and tag limits,
// and the total size, with the core's messages.
import type { QuestionDraftApi, QuestionTypeApi, RichContentApi } from '@/shared/api/types';
import { isChoiceBehavior } from '@/shared/questionTypes';
import { WHITE_SPACE_CLASS } from '@/shared/text';
import { fail, isPresent, isRecord, isText, utf8Size } from './rules';

const MiB = 1024 * 1024;
export const QUESTION_CONTENT_LIMIT = 12 * MiB;
const BLANK = new RegExp(`^[${WHITE_SPACE_CLASS}]*$`, 'u');
const UNSAFE_FRAGMENTS = [
  '<script',
  '<iframe',
  '<object',
  '<embed',
  '<link',
  '<meta',
  '<base',
  'javascript:',
  'data:text/html',
  'srcdoc=',
];
const EVENT_ATTRIBUTE = / on[a-z]+\s*=/;
const COLLAPSIBLE = new RegExp(`[${WHITE_SPACE_CLASS}]+`, 'gu');

const textOf = (value: unknown) => (isText(value) ? value : '');

function documentText(content: RichContentApi): string {
  return isPresent(content.document) ? JSON.stringify(content.document) : '';
}

/** The UTF-8 bytes of a slot's HTML, plain text, source Office XML and editor document. */
export function slotSize(content: RichContentApi | null | undefined): number {
  if (!isRecord(content)) return 0;
  return (
    utf8Size(textOf(content.html)) +
    utf8Size(textOf(content.plainText)) +
    utf8Size(textOf(content.sourceOoxml)) +
    utf8Size(documentText(content))
  );
}

export function hasUnsafeMarkup(html: string): boolean {
  const folded = html.toLowerCase().replace(COLLAPSIBLE, ' ');
  return UNSAFE_FRAGMENTS.some((fragment) => folded.includes(fragment)) || EVENT_ATTRIBUTE.test(folded);
}

/** The slot rules; `prefix` goes before every message (an import item's "第 k 项"). */
export function checkSlot(label: string, value: unknown, required: boolean, prefix = ''): void {
  const refuse = (message: string, code?: string) => fail(prefix + label + message, code);
  const content = (isRecord(value) ? value : {}) as unknown as RichContentApi;
  if (content.schemaVersion === 1) {
    if (isPresent(content.editor) || isPresent(content.editorVersion) || isPresent(content.document)) {
      refuse('的旧内容版本不能携带编辑器 JSON。');
    }
  } else {
    const document = content.document;
    const supported =
      content.schemaVersion === 2 &&
      content.editor === 'tiptap' &&
      isText(content.editorVersion) &&
      !BLANK.test(content.editorVersion) &&
      isRecord(document) &&
      document.type === 'doc';
    if (!supported) refuse('使用了软件暂不支持的内容版本。');
    if (utf8Size(documentText(content)) > 4 * MiB) refuse('的 Tiptap 文档 JSON 超过安全上限。');
  }
  const plainText = textOf(content.plainText);
  if (required && BLANK.test(plainText)) refuse('不能为空。');
  if (/[\u001e\u001f]/.test(plainText)) refuse('包含软件保留的控制字符，请删除后重试。');
  if (utf8Size(textOf(content.html)) > 2 * MiB) refuse('的富文本超过 2 MB 的安全上限。');
  if (utf8Size(plainText) > 512 * 1024) refuse('的可搜索文字过长，请拆分内容。');
  if (utf8Size(textOf(content.sourceOoxml)) > 4 * MiB) refuse('保留的 Word 原始内容超过安全上限。');
  if (hasUnsafeMarkup(textOf(content.html))) refuse('中包含不安全的网页代码，已停止保存。', 'UNSAFE_RICH_CONTENT');
}

const optionsOf = (draft: QuestionDraftApi) => (Array.isArray(draft.options) ? draft.options : []);

/** The slots of a draft in checking order: stem, answer, explanation, options. */
export function checkDraftSlots(draft: QuestionDraftApi, { prefix = '', allowEmpty = false } = {}): void {
  checkSlot('题干', draft.stem, !allowEmpty, prefix);
  checkSlot('答案', draft.answer, !allowEmpty, prefix);
  checkSlot('解析', draft.explanation, false, prefix);
  optionsOf(draft).forEach((option, index) => checkSlot(`选项 ${index + 1}`, option?.content, !allowEmpty, prefix));
}

export function draftContentSize(draft: QuestionDraftApi): number {
  return (
    slotSize(draft.stem) +
    slotSize(draft.answer) +
    slotSize(draft.explanation) +
    optionsOf(draft).reduce((sum, option) => sum + slotSize(option?.content), 0)
  );
}

/** Stops at the first broken rule of a draft before it is checked for duplicates. */
export function checkQuestionContent(draft: QuestionDraftApi, types: readonly QuestionTypeApi[]): void {
  const type = types.find((item) => item.code === draft.type);
  if (!type || !type.isEnabled) fail('所选题型不存在或已经停用。');
  const options = optionsOf(draft);
  if (options.length > 26) fail('一道题最多允许 26 个选项。');
  const tagIds = Array.isArray(draft.tagIds) ? draft.tagIds : [];
  if (tagIds.length > 100) fail('一道题最多允许 100 个标签。');
  if (new Set(tagIds).size !== tagIds.length) fail('同一道题不能重复选择同一个标签。');
  checkDraftSlots(draft);
  if (isChoiceBehavior(type.behavior)) {
    if (options.length < 2) fail('选择题至少需要两个非空选项。');
  } else if (options.length > 0) {
    fail('非选择题不能保存选择题选项。');
  }
  if (draftContentSize(draft) > QUESTION_CONTENT_LIMIT) {
    fail('题目内容合计超过 12 MB 的安全上限，请压缩图片或拆分内容。');
  }
}
