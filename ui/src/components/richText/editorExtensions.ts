import type { Editor, Extensions } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import Subscript from '@tiptap/extension-subscript';
import Superscript from '@tiptap/extension-superscript';
import { TableKit } from '@tiptap/extension-table';
import { Placeholder } from '@tiptap/extensions';
import type { RichContentApi } from '@/shared/api';
import { ImageNode } from './imageNode';
import { MathNode } from './mathNode';
import { RICH_EDITOR_NAME, RICH_EDITOR_VERSION } from './richContent';

export const TABLE_CELL_MIN_WIDTH = 25;

/** The editor's schema. Stored documents must load back unchanged, so nothing here may rewrite them. */
export function richEditorExtensions(placeholder: () => string = () => ''): Extensions {
  return [
    StarterKit.configure({ trailingNode: false, link: { openOnClick: false } }),
    ImageNode,
    MathNode,
    TableKit.configure({ table: { resizable: true, cellMinWidth: TABLE_CELL_MIN_WIDTH } }),
    Placeholder.configure({ placeholder }),
    Superscript,
    Subscript,
  ];
}

/**
 * Whether typed characters may turn into structure (a list from "2. ", a rule from "---", a
 * heading from "# "). A page whose own format is typed text turns them off: what is typed stays text.
 */
export function typingOptions(literal: boolean): { enableInputRules: boolean } {
  return { enableInputRules: !literal };
}

// Text and leaves (pictures, formulas, breaks, rules) count; empty paragraphs and cells do not.
function holdsContent(editor: Editor): boolean {
  let found = false;
  editor.state.doc.descendants((node) => {
    if (node.isText || node.isLeaf) found = true;
    return !found;
  });
  return found;
}

/** The value the editor writes back: the previous value with its editor fields replaced. */
export function editorRichContent(previous: RichContentApi, editor: Editor): RichContentApi {
  const {
    schemaVersion: _v,
    editor: _e,
    editorVersion: _ev,
    document: _d,
    html: _h,
    plainText: _p,
    ...kept
  } = previous;
  return {
    schemaVersion: 2,
    editor: RICH_EDITOR_NAME,
    editorVersion: RICH_EDITOR_VERSION,
    document: editor.getJSON(),
    html: holdsContent(editor) ? editor.getHTML() : '',
    plainText: editor.getText({ blockSeparator: '\n\n' }).trim(),
    ...kept,
  };
}
