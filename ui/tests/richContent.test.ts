// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import {
  RICH_EDITOR_VERSION,
  editorContentOf,
  emptyRichContent,
  pickDefaultSubjectChapter,
  richContentFromLines,
  richContentFromText,
  richContentIsFilled,
} from '@/components/richText/richContent';
import type { RichContentApi, SubjectApi } from '@/shared/api';

const paragraph = (text?: string) =>
  text === undefined ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text }] };
const doc = (...content: object[]) => ({ type: 'doc', content });

describe('rich content values', () => {
  it('names the editor version that is installed', () => {
    const installed = JSON.parse(readFileSync('node_modules/@tiptap/core/package.json', 'utf8')).version;
    expect(RICH_EDITOR_VERSION).toBe(installed);
  });

  it('hands out a fresh empty value each time', () => {
    const first = emptyRichContent();
    (first.document as { content: unknown[] }).content.push(paragraph('x'));
    expect(emptyRichContent()).toEqual({
      schemaVersion: 2,
      editor: 'tiptap',
      editorVersion: '3.28.0',
      document: doc(paragraph()),
      html: '',
      plainText: '',
    });
  });

  it.each([
    ['blank text gives the empty value', ' \n ', emptyRichContent()],
    [
      'text is trimmed and escaped',
      '  a<b & c>  ',
      {
        ...emptyRichContent(),
        document: doc(paragraph('a<b & c>')),
        html: '<p>a&lt;b &amp; c&gt;</p>',
        plainText: 'a<b & c>',
      },
    ],
  ])('richContentFromText: %s', (_reason, text, expected) => {
    expect(richContentFromText(text)).toEqual(expected);
  });

  it.each([
    ['all blank lines give the empty value', ['', ' ', '\r\n'], emptyRichContent()],
    [
      'one paragraph per line, an empty line as <br>, inner lines untrimmed',
      [' 甲 ', '', 'a<b\r\n'],
      {
        ...emptyRichContent(),
        document: doc(paragraph(' 甲 '), paragraph(), paragraph('a<b')),
        html: '<p> 甲 </p><p><br></p><p>a&lt;b</p>',
        plainText: '甲 \n\na<b',
      },
    ],
  ])('richContentFromLines: %s', (_reason, lines, expected) => {
    expect(richContentFromLines(lines)).toEqual(expected);
  });

  const v1 = (html: string, plainText: string): RichContentApi => ({ schemaVersion: 1, html, plainText });
  it.each<[string, RichContentApi, unknown]>([
    [
      'a version-2 value loads its document',
      { ...emptyRichContent(), document: doc(paragraph('x')), html: '<p>y</p>' },
      doc(paragraph('x')),
    ],
    ['another editor loads the HTML', { ...emptyRichContent(), editor: 'quill', html: '<p>y</p>' }, '<p>y</p>'],
    ['version 1 loads the HTML', v1('<p>y</p>', 'y'), '<p>y</p>'],
    ['blank HTML falls back to the plain text', v1('  ', '旧文字'), doc(paragraph('旧文字'))],
    ['nothing at all gives an empty document', v1('', ''), doc(paragraph())],
    [
      'a version-2 value without a document loads the HTML',
      { ...emptyRichContent(), document: null, html: '<p>z</p>' },
      '<p>z</p>',
    ],
  ])('editorContentOf: %s', (_reason, content, expected) => {
    expect(editorContentOf(content)).toEqual(expected);
  });
});

describe('a slot counts as filled', () => {
  const slot = (html: string, plainText = ''): RichContentApi => ({ ...emptyRichContent(), html, plainText });
  it.each<[string, RichContentApi, boolean]>([
    ['text', slot('<p>a</p>', 'a'), true],
    ['only white space, U+3000 included', slot('<p>\u3000 </p>', '\u3000 \t'), false],
    ['only a formula', slot('<p><span class="math-node" data-latex="x^2">x^2</span></p>'), true],
    ['only a picture', slot('<p><img data-resource-id="r1" data-node-id="n1"></p>'), true],
    ['a formula with blank TeX', slot('<p><span class="math-node" data-latex=" ">x</span></p>'), false],
    ['a picture with a blank id', slot('<p><img data-resource-id=" "></p>'), false],
    ['a web picture is no managed image', slot('<p><img src="https://example.org/a.png"></p>'), false],
    ['the attribute names as text do not count', slot('<p>data-latex="x"</p>'), false],
  ])('%s: %s', (_reason, content, filled) => {
    expect(richContentIsFilled(content)).toBe(filled);
  });
});

describe('pickDefaultSubjectChapter', () => {
  const chapter = (id: string, subjectId: string) => ({
    id,
    subjectId,
    name: id,
    sortOrder: 0,
    questionCount: 0,
    lastAccessedAt: null,
  });
  const subject = (id: string, chapters: string[]): SubjectApi => ({
    id,
    name: id,
    sortOrder: 0,
    questionCount: 0,
    lastAccessedAt: null,
    chapters: chapters.map((c) => chapter(c, id)),
  });
  const subjects = [subject('s1', ['c1', 'c2']), subject('s2', ['c3']), subject('s3', [])];

  it.each<[string, SubjectApi[], string | null, string | null, string | undefined, string | undefined]>([
    ['the given subject and chapter', subjects, 's2', 'c3', 's2', 'c3'],
    ['an unknown subject gives the first with its first chapter', subjects, 'nope', 'c3', 's1', 'c1'],
    ['a chapter of another subject gives the subject’s first', subjects, 's1', 'c3', 's1', 'c1'],
    ['a subject without chapters has none', subjects, 's3', null, 's3', undefined],
    ['no subjects give nothing', [], 's1', 'c1', undefined, undefined],
  ])('%s', (_reason, list, subjectId, chapterId, expectedSubject, expectedChapter) => {
    const picked = pickDefaultSubjectChapter(list, subjectId, chapterId);
    expect(picked.subject?.id).toBe(expectedSubject);
    expect(picked.chapter?.id).toBe(expectedChapter);
    if (!expectedSubject) expect(picked).toEqual({});
  });
});
