import { h, type VNode } from 'vue';
import { ElButton, ElMessage, ElMessageBox } from 'element-plus';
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
    const { value } = await ElMessageBox.prompt(
      prompt.message ?? '名称将显示在题库筛选和题目录入页面中。',
      prompt.title,
      {
        inputValue: prompt.initial ?? '',
        inputPlaceholder: prompt.placeholder ?? '请输入名称',
        confirmButtonText: '保存',
        cancelButtonText: '取消',
        inputValidator: (text: string) => nameProblem(text ?? '', prompt.max, prompt.label) ?? true,
        closeOnClickModal: false,
        ...BOX,
      },
    );
    return normalizeTaxonomyName(value);
  } catch {
    return null;
  }
}

export interface Question {
  message: string | VNode;
  title: string;
  type: 'warning' | 'info' | 'success';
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

export interface Choice<K extends string> {
  title: string;
  message: string | VNode;
  type: 'warning' | 'info';
  /** One button each, in this order; the last one is the primary button. */
  actions: readonly { key: K; text: string }[];
}

/** The key of the button pressed, or null when the box was closed without a choice. */
export function chooseAction<K extends string>(choice: Choice<K>): Promise<K | null> {
  return new Promise((resolve) => {
    let settled = false;
    const settle = (key: K | null) => {
      if (settled) return;
      settled = true;
      resolve(key);
    };
    const last = choice.actions.length - 1;
    const buttons = choice.actions.map((action, index) =>
      h(
        ElButton,
        {
          type: index === last ? 'primary' : 'default',
          'data-choice': action.key,
          onClick: () => {
            settle(action.key);
            ElMessageBox.close();
          },
        },
        () => action.text,
      ),
    );
    // The box's own buttons give only two answers; ours sit under the message instead.
    void ElMessageBox({
      title: choice.title,
      message: h('div', null, [
        h('div', null, [choice.message]),
        h('div', { style: 'display:flex;justify-content:flex-end;gap:8px;margin-top:16px' }, buttons),
      ]),
      type: choice.type,
      showConfirmButton: false,
      showCancelButton: false,
      closeOnClickModal: false,
      callback: () => settle(null),
      ...BOX,
    });
  });
}
