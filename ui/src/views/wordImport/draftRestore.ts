// The question a review draft found on opening the page is met with, and what follows the answer.
import type { WordImportDraftPayloadApi } from '@/shared/api';
import type { Choice } from '@/shared/feedback';
import { restoreDecision } from './importDraft';

type Asked = Exclude<ReturnType<typeof restoreDecision>, 'restore'>;

export interface RestoreQuestion {
  title: string;
  message: string;
  remove: string;
  keep: string;
}

function fromDocumentEntry(saved: WordImportDraftPayloadApi): boolean {
  return saved.parserVersion === 'w1-ooxml-images-5' || saved.sourceFileName === '文档式批量录入.docx';
}

export function restoreQuestion(saved: WordImportDraftPayloadApi, decision: Asked): RestoreQuestion {
  const entry = fromDocumentEntry(saved);
  if (decision === 'ask-outdated') {
    return {
      title: entry ? '旧版文档录入草稿' : '旧版批量导入草稿',
      message: entry
        ? '发现由旧版文档识别规则生成的录入草稿。当前版本已改进题型自动判断；建议返回文档编辑页重新识别。若你已手工校对，也可以继续恢复旧草稿。'
        : `发现“${saved.sourceFileName}”由旧版识别器生成的导入草稿。建议删除旧草稿后重新选择原文件；若你已手工校对，也可以继续恢复。`,
      remove: entry ? '删除旧草稿' : '删除并重新选择',
      keep: '仍恢复旧草稿',
    };
  }
  return {
    title: entry ? '恢复文档式批量录入草稿' : '恢复批量导入草稿',
    message: entry
      ? `发现文档式批量录入的未完成审查草稿，共 ${saved.items.length} 道待审查题目。是否恢复？`
      : `发现“${saved.sourceFileName}”的未完成导入草稿，共 ${saved.items.length} 道待审查题目。是否恢复？`,
    remove: '删除草稿',
    keep: '恢复草稿',
  };
}

export interface RestoreCalls {
  choose(choice: Choice<'remove' | 'keep'>): Promise<'remove' | 'keep' | null>;
  remove(): Promise<void>;
  restore(saved: WordImportDraftPayloadApi): void;
  success(text: string): void;
  error(text: string): void;
}

/**
 * Restores the draft, or deletes it when the teacher says so. A deletion that fails restores it
 * all the same, so that nothing is lost.
 */
export async function offerDraftRestore(
  saved: WordImportDraftPayloadApi,
  openedFromDocumentEntry: boolean,
  calls: RestoreCalls,
): Promise<void> {
  const decision = restoreDecision(saved, openedFromDocumentEntry);
  if (decision === 'restore') return calls.restore(saved);
  const question = restoreQuestion(saved, decision);
  const answer = await calls.choose({
    title: question.title,
    message: question.message,
    type: 'warning',
    actions: [
      { key: 'remove', text: question.remove },
      { key: 'keep', text: question.keep },
    ],
  });
  if (answer !== 'remove') return calls.restore(saved);
  const outdated = decision === 'ask-outdated';
  try {
    await calls.remove();
    if (outdated) {
      calls.success(
        fromDocumentEntry(saved)
          ? '旧版草稿已删除，请返回文档式批量录入重新识别。'
          : '旧版草稿已删除，请重新选择原文件。',
      );
    }
  } catch {
    calls.error(
      outdated
        ? '旧版草稿删除失败。为避免覆盖数据，已恢复这份草稿。'
        : '草稿删除失败。为避免覆盖数据，已改为恢复这份草稿。',
    );
    calls.restore(saved);
  }
}
