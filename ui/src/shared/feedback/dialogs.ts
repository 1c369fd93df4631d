import type { VNode } from 'vue';
import { ElMessage, ElMessageBox } from 'element-plus';
import { nameProblem, normalizeTaxonomyName } from '@/shared/text';
import type { Notifier } from './notifier';

// The page never scrolls itself; locking would only shift the title bar by a scroll bar's width.
const BOX = { lockScroll: false } as const;

export const toast: Notifier & { info(text: string): void } = {
  success: (text) => void ElMessage.success(text),
  warning: (text) => void ElMessage.warning(text),
  error: (text) => void ElMessage.error(text),
  info: (text) => void ElMessage.info(text),
};

export interface NamePrompt {
  title: string;
  initial?: string;
  max: number;
  message?: string;
  placeholder?: string;
  /** Starts the prompt's complaints, e.g. "标签" gives "标签名称不能为空". */
  label?: string;
}

/** The normalised name typed into a prompt box, or null when it was cancelled or closed. */
export async function promptName(prompt: NamePrompt): Promise<string | null> {
  try {
    const { value } = await ElMessageBox.prompt(prompt.message ?? '名称将显示在题库筛选和题目录入页面中。', prompt.title, {
      inputValue: prompt.initial ?? '',
      inputPlaceholder: prompt.placeholder ?? '请输入名称',
      confirmButtonText: '保存',
      cancelButtonText: '取消',
      inputValidator: (text: string) => nameProblem(text ?? '', prompt.max, prompt.label) ?? true,
      closeOnClickModal: false,
      ...BOX,
    });
    return normalizeTaxonomyName(value);
  } catch {
    return null;
  }
}

export interface Question {
  message: string | VNode;
  title: string;
  type: 'warning' | 'info';
  confirmText: string;
  cancelText?: string;
  /** Only the buttons answer; a click beside the box does nothing. */
  buttonsOnly?: boolean;
}

/** Resolves true only when the user confirmed. */
export async function confirmAction(question: Question): Promise<boolean> {
  try {
    await ElMessageBox.confirm(question.message, question.title, {
      type: question.type,
      confirmButtonText: question.confirmText,
      cancelButtonText: question.cancelText ?? '取消',
      ...(question.buttonsOnly ? { closeOnClickModal: false } : {}),
      ...BOX,
    });
    return true;
  } catch {
    return false;
  }
}

export function confirmDeletion(message: string, title: string, confirmText = '删除'): Promise<boolean> {
  return confirmAction({ message, title, type: 'warning', confirmText });
}

export async function explainBlockedDeletion(reason: string): Promise<void> {
  try {
    await ElMessageBox.alert(reason, '暂时无法删除', { type: 'warning', confirmButtonText: '知道了', ...BOX });
  } catch {
    // Closing the alert is the same as acknowledging it.
  }
}
