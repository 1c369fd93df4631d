// Leaving the review page and closing the window: what holds either back, what is asked, and
// the save that lets it go on.

/** What the page is busy with, as far as leaving it goes. */
export type PageActivity = 'checking-draft' | 'recognising' | 'importing' | 'saving' | null;

/** Leaving the route, or closing the whole window. */
export type PageExit = 'leave' | 'close';

export const CHECKING_DRAFT_REFUSAL = '请先完成未完成草稿检查，再离开批量导入页面。';

interface ExitTexts {
  importing: string;
  saving: string;
  title: string;
  message: string;
  confirmText: string;
  cancelText: string;
}

export const EXIT_TEXTS: Readonly<Record<PageExit, ExitTexts>> = {
  leave: {
    importing: '正在写入题库，请等待本次导入结束后再离开。',
    saving: '本地草稿正在保存，请等待完成后再离开。',
    title: '未保存内容',
    message: '当前批量导入审查还有未保存的修改，确定离开吗？草稿会保留。',
    confirmText: '保留草稿并离开',
    cancelText: '继续审查',
  },
  close: {
    importing: '正在写入题库，请等待本次导入结束后再关闭软件。',
    saving: '本地草稿正在保存，请等待完成后再关闭软件。',
    title: '关闭软件',
    message: '当前批量导入审查还有未保存的修改。关闭软件前先保存本地草稿吗？',
    confirmText: '保存草稿并关闭',
    cancelText: '继续审查',
  },
};

export interface PageExitState {
  activity: PageActivity;
  /** Items under review (step 2) with changes not yet saved. */
  unsaved: boolean;
}

export type ExitDecision =
  | { kind: 'go' }
  | { kind: 'refuse'; text: string }
  | { kind: 'ask'; title: string; message: string; confirmText: string; cancelText: string };

/**
 * Whether the page may be left or the window closed now. The draft check on opening holds back
 * leaving only: nothing can be lost by closing then.
 */
export function exitDecision(exit: PageExit, state: PageExitState): ExitDecision {
  const texts = EXIT_TEXTS[exit];
  if (state.activity === 'checking-draft' && exit === 'leave') return { kind: 'refuse', text: CHECKING_DRAFT_REFUSAL };
  if (state.activity === 'importing') return { kind: 'refuse', text: texts.importing };
  if (state.activity === 'saving') return { kind: 'refuse', text: texts.saving };
  if (!state.unsaved) return { kind: 'go' };
  const { title, message, confirmText, cancelText } = texts;
  return { kind: 'ask', title, message, confirmText, cancelText };
}

export interface PageExitCalls {
  state(): PageExitState;
  ask(question: Extract<ExitDecision, { kind: 'ask' }>): Promise<boolean>;
  warn(text: string): void;
  /** Saves the draft (after a save that is already running); true once it is stored. */
  save(): Promise<boolean>;
}

/** Runs the exit's checks and question; true when the page may be left or the window closed. */
export async function guardExit(exit: PageExit, calls: PageExitCalls): Promise<boolean> {
  const decision = exitDecision(exit, calls.state());
  if (decision.kind === 'go') return true;
  if (decision.kind === 'refuse') {
    calls.warn(decision.text);
    return false;
  }
  return (await calls.ask(decision)) && (await calls.save());
}

/**
 * Whether closing the browser tab is to be held back. The browser asks with its own prompt and
 * cannot refuse with a text, so whatever would hold the window back makes it ask.
 */
export function holdsBackUnload(state: PageExitState): boolean {
  return exitDecision('close', state).kind !== 'go';
}
