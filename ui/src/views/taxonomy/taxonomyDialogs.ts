import { ElMessage, ElMessageBox } from 'element-plus';
import { nameProblem, normalizeTaxonomyName } from './taxonomyRules';
import type { Notifier } from './taxonomyFlows';

export const toast: Notifier = {
  success: (text) => void ElMessage.success(text),
  warning: (text) => void ElMessage.warning(text),
  error: (text) => void ElMessage.error(text),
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
export async function promptTaxonomyName(prompt: NamePrompt): Promise<string | null> {
  try {
    const { value } = await ElMessageBox.prompt(prompt.message ?? '名称将显示在题库筛选和题目录入页面中。', prompt.title, {
      inputValue: prompt.initial ?? '',
      inputPlaceholder: prompt.placeholder ?? '请输入名称',
      confirmButtonText: '保存',
      cancelButtonText: '取消',
      inputValidator: (text: string) => nameProblem(text ?? '', prompt.max, prompt.label) ?? true,
      closeOnClickModal: false,
      lockScroll: false,
    });
    return normalizeTaxonomyName(value);
  } catch {
    return null;
  }
}

/** Resolves true only when the user confirmed. */
export async function confirmDeletion(message: string, title: string, confirmText = '删除'): Promise<boolean> {
  try {
    await ElMessageBox.confirm(message, title, {
      type: 'warning',
      confirmButtonText: confirmText,
      cancelButtonText: '取消',
      lockScroll: false,
    });
    return true;
  } catch {
    return false;
  }
}

export async function explainBlockedDeletion(reason: string): Promise<void> {
  try {
    await ElMessageBox.alert(reason, '暂时无法删除', { type: 'warning', confirmButtonText: '知道了', lockScroll: false });
  } catch {
    // Closing the alert is the same as acknowledging it.
  }
}
