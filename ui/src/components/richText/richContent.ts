import type { JSONContent } from '@tiptap/core';
import type { ChapterApi, RichContentApi, SubjectApi } from '@/shared/api';
import { trimWhiteSpace } from '@/shared/text';

/** The editor's own version, written into every value it produces. */
export const RICH_EDITOR_VERSION = '3.28.0';
export const RICH_EDITOR_NAME = 'tiptap';

export function emptyDocument(): JSONContent {
  return { type: 'doc', content: [{ type: 'paragraph' }] };
}

export function emptyRichContent(): RichContentApi {
  return {
    schemaVersion: 2,
    editor: RICH_EDITOR_NAME,
    editorVersion: RICH_EDITOR_VERSION,
    document: emptyDocument(),
    html: '',
    plainText: '',
  };
}

/** Text safe inside HTML text and quoted attribute values. */
export function escapeHtml(text: string): string {
  return escapeHtmlText(text).replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

export function escapeHtmlText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function paragraphOf(text: string): JSONContent {
  return text === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text }] };
}

function editorValue(paragraphs: JSONContent[], html: string, plainText: string): RichContentApi {
  return { ...emptyRichContent(), document: { type: 'doc', content: paragraphs }, html, plainText };
}

export function richContentFromText(text: string): RichContentApi {
  const trimmed = text.trim();
  if (trimmed === '') return emptyRichContent();
  return editorValue([paragraphOf(trimmed)], `<p>${escapeHtmlText(trimmed)}</p>`, trimmed);
}

export function richContentFromLines(lines: readonly string[]): RichContentApi {
  const cleaned = lines.map((line) => line.replace(/\r?\n/g, ''));
  if (!cleaned.some((line) => line.trim() !== '')) return emptyRichContent();
  const html = cleaned.map((line) => (line === '' ? '<p><br></p>' : `<p>${escapeHtmlText(line)}</p>`)).join('');
  return editorValue(cleaned.map(paragraphOf), html, cleaned.join('\n').trim());
}

function isEditorDocument(value: unknown): value is JSONContent {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** What the editor loads for a value: its own document, else the HTML, else the plain text. */
export function editorContentOf(content: RichContentApi): JSONContent | string {
  if (content.schemaVersion === 2 && content.editor === RICH_EDITOR_NAME && isEditorDocument(content.document)) {
    return content.document;
  }
  if (content.html.trim() !== '') return content.html;
  if (content.plainText !== '') return { type: 'doc', content: [paragraphOf(content.plainText)] };
  return emptyDocument();
}

/**
 * Whether a slot counts as filled. A formula or a picture carries no plain text, so a slot
 * holding only those is filled through its HTML; the core decides the same way on save.
 */
export function richContentIsFilled(content: RichContentApi): boolean {
  if (trimWhiteSpace(content.plainText) !== '') return true;
  if (!/data-latex|data-resource-id/i.test(content.html)) return false;
  const body = new DOMParser().parseFromString(content.html, 'text/html').body;
  const nonBlank = (element: Element, attribute: string) =>
    trimWhiteSpace(element.getAttribute(attribute) ?? '') !== '';
  return (
    [...body.querySelectorAll('[data-latex]')].some((element) => nonBlank(element, 'data-latex')) ||
    [...body.querySelectorAll('img[data-resource-id]')].some((element) => nonBlank(element, 'data-resource-id'))
  );
}

export interface DefaultSubjectChapter {
  subject?: SubjectApi;
  chapter?: ChapterApi;
}

/** The subject and chapter a new question starts in: the given ones when they exist, else the first. */
export function pickDefaultSubjectChapter(
  subjects: readonly SubjectApi[],
  subjectId?: string | null,
  chapterId?: string | null,
): DefaultSubjectChapter {
  const subject = subjects.find((item) => item.id === subjectId) ?? subjects[0];
  if (!subject) return {};
  const chapter = subject.chapters.find((item) => item.id === chapterId) ?? subject.chapters[0];
  return chapter ? { subject, chapter } : { subject };
}
