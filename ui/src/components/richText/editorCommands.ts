import type { ChainedCommands, Editor } from '@tiptap/core';

export interface EditorRange {
  from: number;
  to: number;
}

/** Both ends inside the document: from in 0..size, to in from..size. */
export function clampRange(range: EditorRange, documentSize: number): EditorRange {
  const clamp = (value: number, low: number) =>
    Math.min(Math.max(Number.isFinite(value) ? value : low, low), documentSize);
  const from = clamp(range.from, 0);
  return { from, to: clamp(range.to, from) };
}

export const DIALOG_COMMANDS = ['image', 'table', 'formula'] as const;
export type DialogCommand = (typeof DIALOG_COMMANDS)[number];

// Commands that act on the selection; `execute` selects the given range first.
const SELECTION_COMMANDS: Record<string, (chain: ChainedCommands) => ChainedCommands> = {
  undo: (chain) => chain.undo(),
  redo: (chain) => chain.redo(),
  bold: (chain) => chain.toggleBold(),
  italic: (chain) => chain.toggleItalic(),
  underline: (chain) => chain.toggleUnderline(),
  strike: (chain) => chain.toggleStrike(),
  superscript: (chain) => chain.toggleSuperscript(),
  subscript: (chain) => chain.toggleSubscript(),
  bulletList: (chain) => chain.toggleBulletList(),
  orderedList: (chain) => chain.toggleOrderedList(),
  clearFormat: (chain) => chain.unsetAllMarks().clearNodes(),
};

export function isDialogCommand(id: string): id is DialogCommand {
  return (DIALOG_COMMANDS as readonly string[]).includes(id);
}

/** Runs a selection command at the range (or the current selection); false for an unknown id. */
export function runSelectionCommand(editor: Editor, id: string, range?: EditorRange | null): boolean {
  const command = Object.hasOwn(SELECTION_COMMANDS, id) ? SELECTION_COMMANDS[id] : undefined;
  if (!command) return false;
  let chain = editor.chain().focus();
  if (range) chain = chain.setTextSelection(clampRange(range, editor.state.doc.content.size));
  return command(chain).run();
}

export interface FormatState {
  undo: boolean;
  redo: boolean;
  bold: boolean;
  italic: boolean;
  underline: boolean;
  strike: boolean;
  superscript: boolean;
  subscript: boolean;
  bulletList: boolean;
  orderedList: boolean;
}

const ACTIVE_FORMATS = [
  'bold',
  'italic',
  'underline',
  'strike',
  'superscript',
  'subscript',
  'bulletList',
  'orderedList',
] as const;

export function emptyFormatState(): FormatState {
  return {
    undo: false,
    redo: false,
    ...Object.fromEntries(ACTIVE_FORMATS.map((name) => [name, false])),
  } as FormatState;
}

export function formatStateOf(editor: Editor): FormatState {
  const state = emptyFormatState();
  state.undo = editor.can().undo();
  state.redo = editor.can().redo();
  for (const name of ACTIVE_FORMATS) state[name] = editor.isActive(name);
  return state;
}
