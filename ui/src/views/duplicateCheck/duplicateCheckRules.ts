import type {
  IgnoreQuestionDuplicateRequestApi,
  QuestionDuplicateGroupApi,
  QuestionDuplicateMemberApi,
  QuestionDuplicateScanResultApi,
  QuestionTypeApi,
  SubjectApi,
} from '@/shared/api';
import { toErrorMessage } from '@/shared/api';

export type DuplicateTab = 'exact' | 'suspected';

export interface DuplicateScope {
  subjectId: string | null;
  chapterId: string | null;
  valid: boolean;
  label: string;
}

const BUILT_IN_TYPE_NAMES: Record<string, string> = {
  single_choice: '单选题',
  multiple_choice: '多选题',
  fill_blank: '填空题',
  short_answer: '简答题',
};

export function duplicateScope(
  subjectId: string | null,
  chapterId: string | null,
  subjects: readonly SubjectApi[],
): DuplicateScope {
  const subject = subjectId ? subjects.find((item) => item.id === subjectId) : undefined;
  const chapter = subject && chapterId ? subject.chapters.find((item) => item.id === chapterId) : undefined;
  const valid = Boolean(subject) && (!chapterId || Boolean(chapter));
  let label = '未选择范围';
  if (subject) label = chapter ? `${subject.name} / ${chapter.name}` : subject.name;
  return { subjectId, chapterId, valid, label };
}

export function inScope(
  member: QuestionDuplicateMemberApi,
  scope: Pick<DuplicateScope, 'subjectId' | 'chapterId'>,
): boolean {
  return member.subjectId === scope.subjectId && (!scope.chapterId || member.chapterId === scope.chapterId);
}

/** A choice survives a rescan while its group and member do; a new group keeps its first member. */
export function recomputeKeepers(
  result: QuestionDuplicateScanResultApi,
  previous: Record<string, string>,
): Record<string, string> {
  const keepers: Record<string, string> = {};
  for (const group of [...result.exactGroups, ...result.suspectedGroups]) {
    const chosen = previous[group.id];
    const member = group.members.find((item) => item.id === chosen) ?? group.members[0];
    if (member) keepers[group.id] = member.id;
  }
  return keepers;
}

export function chooseTab(active: DuplicateTab, result: QuestionDuplicateScanResultApi): DuplicateTab {
  if (active === 'exact' && result.exactGroups.length === 0 && result.suspectedGroups.length > 0) return 'suspected';
  if (active === 'suspected' && result.suspectedGroups.length === 0 && result.exactGroups.length > 0) return 'exact';
  return active;
}

/** The ids to recycle when keeping `keeperId`, or nothing when there is nothing to do. */
export function othersToRecycle(group: QuestionDuplicateGroupApi, keeperId: string | undefined): string[] {
  if (!keeperId || !group.members.some((member) => member.id === keeperId)) return [];
  return group.members.filter((member) => member.id !== keeperId).map((member) => member.id);
}

export function recycleConfirmText(count: number, keeper: QuestionDuplicateMemberApi | undefined): string {
  const preview = keeper?.stemPreview ? keeper.stemPreview : '所选题目';
  return `将其余 ${count} 道题移入回收站，保留“${preview}”。可随后在回收站恢复。`;
}

export function ignoreRequest(group: QuestionDuplicateGroupApi): IgnoreQuestionDuplicateRequestApi | null {
  const [first, second] = group.members;
  if (!first || !second) return null;
  return {
    firstQuestionId: first.id,
    firstContentVersion: first.contentVersion,
    secondQuestionId: second.id,
    secondContentVersion: second.contentVersion,
  };
}

export function groupTitle(group: QuestionDuplicateGroupApi, index: number): string {
  return `${group.duplicateKind === 'exact' ? '完全重复组' : '疑似重复组'} ${index + 1}`;
}

export function groupNote(group: QuestionDuplicateGroupApi): string {
  return group.duplicateKind === 'exact' ? '内容指纹一致' : `相似度 ${group.similarityPercent}%`;
}

export function stemPreviewText(member: QuestionDuplicateMemberApi): string {
  return member.stemPreview || '（无题干文字，请打开预览查看图片或其他内容）';
}

export function typeDisplayName(code: string, types: readonly Pick<QuestionTypeApi, 'code' | 'name'>[]): string {
  return types.find((type) => type.code === code)?.name ?? BUILT_IN_TYPE_NAMES[code] ?? code;
}

const TIME_FORMAT = new Intl.DateTimeFormat('zh-CN', {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
});

export function formatMemberTime(ms: number): string {
  return TIME_FORMAT.format(new Date(ms));
}

export function memberTimes(member: QuestionDuplicateMemberApi): string {
  return `创建：${formatMemberTime(member.createdAt)} · 最近修改：${formatMemberTime(member.updatedAt)}`;
}

export function tabLabel(tab: DuplicateTab, result: QuestionDuplicateScanResultApi | null): string {
  const count = tab === 'exact' ? (result?.exactGroups.length ?? 0) : (result?.suspectedGroups.length ?? 0);
  return `${tab === 'exact' ? '完全重复' : '疑似重复'}（${count}）`;
}

/** The error text of a failed scan: its own message, else the page's fallback. */
export function scanFailureText(failure: unknown): string {
  return toErrorMessage(failure, '题目查重失败');
}
