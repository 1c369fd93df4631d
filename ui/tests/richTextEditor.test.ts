// @vitest-environment jsdom
import { Editor } from '@tiptap/core';
import { afterEach, describe, expect, it } from 'vitest';
import { formatStateOf, runSelectionCommand } from '@/components/richText/editorCommands';
import { editorRichContent, richEditorExtensions, typingOptions } from '@/components/richText/editorExtensions';
import { storeImageFile, storeWpsClipboardImages } from '@/components/richText/editorImages';
import { editorContentOf, emptyRichContent } from '@/components/richText/richContent';
import type { RichContentApi } from '@/shared/api';
import { installStubBridge, removeStubBridge } from './support/stubBridge';

const editors: Editor[] = [];
afterEach(() => {
  while (editors.length) editors.pop()!.destroy();
  removeStubBridge();
});

function editorFor(value: RichContentApi): Editor {
  const editor = new Editor({ extensions: richEditorExtensions(), content: editorContentOf(value) });
  editors.push(editor);
  return editor;
}

const v1 = (html: string, plainText = ''): RichContentApi => ({ schemaVersion: 1, html, plainText });
const written = (value: RichContentApi) => editorRichContent(value, editorFor(value));
const doc = (...content: object[]) => ({ ...emptyRichContent(), document: { type: 'doc', content } });
// The first bytes of a PNG: its signature and IHDR chunk.
function png(width: number, height: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(33);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  new DataView(bytes.buffer).setUint32(16, width);
  new DataView(bytes.buffer).setUint32(20, height);
  return bytes;
}
const MANAGED = '<img alt="图" width="64" height="48" data-resource-id="r1" data-node-id="n1">';

describe('the value the editor writes', () => {
  it.each<[string, RichContentApi, string, string]>([
    ['an empty editor', emptyRichContent(), '', ''],
    ['empty paragraphs only', doc({ type: 'paragraph' }, { type: 'paragraph' }), '', ''],
    ['blocks and a line break', v1('<p>a<br>b</p><p>c</p>'), '<p>a<br>b</p><p>c</p>', 'a\nb\n\nc'],
    [
      'only a formula',
      v1('<p><span class="math-node" data-latex="x^{2}">x^{2}</span></p>'),
      '<p><span class="math-node" data-latex="x^{2}" title="x^{2}">x^{2}</span></p>',
      '',
    ],
    ['only a managed picture', v1(`<p>${MANAGED}</p>`), `<p>${MANAGED}</p>`, ''],
    ['only a rule', v1('<hr>'), '<hr>', ''],
    [
      'a picture from a web page keeps its src',
      v1('<p><img src="https://example.org/a.png"></p>'),
      '<p><img src="https://example.org/a.png"></p>',
      '',
    ],
    [
      'marks of the schema',
      v1('<p><strong>b</strong><em>i</em><u>u</u><s>s</s><sup>2</sup><sub>1</sub></p>'),
      '<p><strong>b</strong><em>i</em><u>u</u><s>s</s><sup>2</sup><sub>1</sub></p>',
      'bius21',
    ],
    [
      'an ordered list keeps its start',
      v1('<ol start="3"><li><p>a</p></li></ol>'),
      '<ol start="3"><li><p>a</p></li></ol>',
      'a',
    ],
    [
      'a link opens elsewhere and safely',
      v1('<p><a href="https://example.org">x</a></p>'),
      '<p><a target="_blank" rel="noopener noreferrer nofollow" href="https://example.org">x</a></p>',
      'x',
    ],
  ])('%s', (_reason, value, html, plainText) => {
    const content = written(value);
    expect([content.html, content.plainText]).toEqual([html, plainText]);
    expect(content).toMatchObject({ schemaVersion: 2, editor: 'tiptap', editorVersion: '3.28.0' });
    expect((content.document as { type: string }).type).toBe('doc');
  });

  it('turns a version-1 value into version 2 and keeps what the editor does not own', () => {
    const content = written({ ...v1('<p>旧</p>', '旧'), sourceOoxml: '<w:p/>' });
    expect(Object.keys(content)).toEqual([
      'schemaVersion',
      'editor',
      'editorVersion',
      'document',
      'html',
      'plainText',
      'sourceOoxml',
    ]);
    expect(content.sourceOoxml).toBe('<w:p/>');
  });

  it('writes image and formula nodes with every attribute', () => {
    const content = written(v1(`<p>${MANAGED}<span class="math-node" data-latex="a">a</span></p>`));
    expect((content.document as { content: Array<{ content: unknown[] }> }).content[0].content).toEqual([
      {
        type: 'image',
        attrs: { src: null, alt: '图', title: null, width: '64', height: '48', resourceId: 'r1', nodeId: 'n1' },
      },
      { type: 'mathNode', attrs: { latex: 'a' } },
    ]);
  });

  it('loads its own document back unchanged', () => {
    const first = written(v1(`<p>a ${MANAGED}</p><table><tbody><tr><td><p>c</p></td></tr></tbody></table>`));
    const again = written(first);
    expect(again.document).toEqual(first.document);
    expect(again.html).toBe(first.html);
  });
});

describe('commands', () => {
  it('answers false for an id it does not know', () => {
    const editor = editorFor(v1('<p>abc</p>'));
    const before = editor.getJSON();
    expect(runSelectionCommand(editor, 'heading')).toBe(false);
    expect(runSelectionCommand(editor, 'toString')).toBe(false);
    expect(editor.getJSON()).toEqual(before);
  });

  it('applies a mark at a clamped range and reports it', () => {
    const editor = editorFor(v1('<p>abc</p>'));
    expect(runSelectionCommand(editor, 'bold', { from: 2, to: 99 })).toBe(true);
    expect(editor.getHTML()).toBe('<p>a<strong>bc</strong></p>');
    expect(formatStateOf(editor)).toMatchObject({ bold: true, italic: false, undo: true, redo: false });
    expect(runSelectionCommand(editor, 'clearFormat', { from: 1, to: 4 })).toBe(true);
    expect(editor.getHTML()).toBe('<p>abc</p>');
  });

  it('inserts a formula followed by a space', () => {
    const editor = editorFor(v1('<p>x</p>'));
    editor.chain().setTextSelection(2).insertFormula('\\sqrt{x}').run();
    expect(editor.getHTML()).toBe(
      '<p>x<span class="math-node" data-latex="\\sqrt{x}" title="\\sqrt{x}">\\sqrt{x}</span> </p>',
    );
  });

  it('inserts a table without a header row, an empty paragraph in every cell', () => {
    const editor = editorFor(emptyRichContent());
    editor.chain().insertTable({ rows: 2, cols: 3, withHeaderRow: false }).run();
    const html = editor.getHTML();
    expect(html).toContain(
      '<colgroup><col style="min-width: 25px;"><col style="min-width: 25px;"><col style="min-width: 25px;"></colgroup>',
    );
    expect(html.match(/<td colspan="1" rowspan="1"><p><\/p><\/td>/g)).toHaveLength(6);
    expect(html).not.toContain('<th');
  });
});

describe('pictures entering the editor', () => {
  const stored = { resourceId: 'r-9', mimeType: 'image/png', dataBase64: 'iVBO', widthPx: 64, heightPx: 48 };

  it('stores a pasted file without a name under the default alt and caches its picture', async () => {
    const bridge = installStubBridge({ store_managed_images: () => [stored] });
    const cache = new Map<string, string>();
    const attrs = await storeImageFile(new File([new Uint8Array([1, 2, 3])], '', { type: 'image/png' }), cache);
    expect(bridge.calls).toEqual([
      { cmd: 'store_managed_images', args: { request: { images: [{ dataBase64: 'AQID', originalFilename: null }] } } },
    ]);
    expect(attrs).toMatchObject({ src: null, alt: '插入图片', title: null, width: 64, height: 48, resourceId: 'r-9' });
    expect(attrs.nodeId).toMatch(/^[0-9a-f-]{36}$/);
    expect(cache.get('r-9')).toBe('data:image/png;base64,iVBO');
  });

  it.each([
    ['an empty answer', () => [], '图片保存后没有返回资源信息'],
    [
      'the core refusing',
      () => Promise.reject({ code: 'VALIDATION_ERROR', message: '图片不是有效的 PNG/JPEG' }),
      '图片不是有效的 PNG/JPEG',
    ],
  ])('fails on %s', async (_reason, answer, message) => {
    installStubBridge({ store_managed_images: answer });
    const failure = await storeImageFile(new File(['x'], 'a.png', { type: 'image/png' }), new Map()).catch(
      (error) => error,
    );
    expect(failure.message).toBe(message);
  });

  it('refuses a picture too large by its header before reading and sending all of it', async () => {
    const bridge = installStubBridge({ store_managed_images: () => [stored] });
    const failure = await storeImageFile(
      new File([png(7000, 7000)], 'big.png', { type: 'image/png' }),
      new Map(),
    ).catch((error) => error);
    expect(failure.message).toBe('第 1 张图片尺寸过大：最多 4000 万像素，每边最多 20000 像素。');
    expect(bridge.calls).toEqual([]);
  });

  it('reads the WPS pictures, stores one per path in order and rewrites the HTML', async () => {
    const paths = ['/tmp/ksohtml1/wps1.png', 'C:\\T\\ksohtml2\\wps2.jpg'];
    const bridge = installStubBridge({
      read_wps_clipboard_images: () =>
        paths.map((path) => ({ path, mimeType: 'image/png', dataBase64: `B${path.at(-5)}`, widthPx: 5, heightPx: 6 })),
      store_managed_images: () => [
        { ...stored, resourceId: 'r-a' },
        { ...stored, resourceId: 'r-b', widthPx: null, heightPx: null },
      ],
    });
    const cache = new Map<string, string>();
    const html = await storeWpsClipboardImages(
      '<p><img src="file:///tmp/ksohtml1/wps1.png"><img src="file:///C:/T/ksohtml2/wps2.jpg"></p>',
      paths,
      cache,
    );
    expect(bridge.calls.map((call) => call.cmd)).toEqual(['read_wps_clipboard_images', 'store_managed_images']);
    expect(bridge.calls[1].args).toEqual({
      request: {
        images: [
          { dataBase64: 'B1', originalFilename: 'wps1.png' },
          { dataBase64: 'B2', originalFilename: 'wps2.jpg' },
        ],
      },
    });
    expect(html).toMatch(
      /^<p><img data-resource-id="r-a" data-node-id="[^"]+" width="64" height="48" alt="WPS 粘贴图片"><img data-resource-id="r-b" data-node-id="[^"]+" alt="WPS 粘贴图片"><\/p>$/,
    );
    expect([...cache.keys()]).toEqual(['r-a', 'r-b']);
  });
});

describe('typing', () => {
  // Types character by character the way the view's text input does, so input rules may fire.
  function typed(literal: boolean, lines: string[]): string {
    const editor = new Editor({ extensions: richEditorExtensions(), ...typingOptions(literal) });
    editors.push(editor);
    lines.forEach((line, index) => {
      if (index > 0) editor.commands.enter();
      for (const character of line) {
        const { from, to } = editor.state.selection;
        const view = editor.view;
        const handled = view.someProp('handleTextInput', (handle) =>
          handle(view, from, to, character, () => view.state.tr.insertText(character, from, to)),
        );
        if (!handled) editor.commands.insertContent(character);
      }
    });
    return editor.getHTML();
  }

  const lines = ['1. 题干', '---', '# 标题', '> 引用', '- 条目'];

  it('keeps what is typed as text on a page whose own format is typed text', () => {
    expect(typed(true, lines)).toBe(lines.map((line) => `<p>${line.replace('>', '&gt;')}</p>`).join(''));
  });

  it('turns typed shortcuts into structure elsewhere', () => {
    expect(typed(false, ['2. 题干'])).toBe('<ol start="2"><li><p>题干</p></li></ol>');
  });
});
