import { describe, expect, it } from 'vitest';
import type {
  QuestionApi,
  QuestionDuplicateGroupApi,
  QuestionDuplicateMemberApi,
  QuestionDuplicateScanResultApi,
  SubjectApi,
} from '@/shared/api';
import {
  chooseTab,
  duplicateScope,
  formatMemberTime,
  groupNote,
  groupTitle,
  ignoreRequest,
  inScope,
  othersToRecycle,
  recomputeKeepers,
  recycleConfirmText,
  stemPreviewText,
  tabLabel,
  typeDisplayName,
} from '@/views/duplicateCheck/duplicateCheckRules';
import { queryText } from '@/shared/routeQuery';
import { useDuplicateScan } from '@/views/duplicateCheck/useDuplicateScan';
import { useMemberStems } from '@/views/duplicateCheck/useMemberStems';

const subjects = [
  { id: 's1', name: '数学', chapters: [{ id: 'c1', name: '函数' }] },
  { id: 's2', name: '物理', chapters: [] },
] as unknown as SubjectApi[];

const member = (id: string, extra: Partial<QuestionDuplicateMemberApi> = {}): QuestionDuplicateMemberApi => ({
  id,
  type: 'single_choice',
  stemPreview: `题 ${id}`,
  subjectId: 's1',
  chapterId: 'c1',
  subjectName: '数学',
  chapterName: '函数',
  contentVersion: 2,
  createdAt: 0,
  updatedAt: 0,
  ...extra,
});

const group = (id: string, kind: 'exact' | 'suspected', ids: string[], percent = 100): QuestionDuplicateGroupApi => ({
  id,
  duplicateKind: kind,
  similarityPercent: percent,
  members: ids.map((one) => member(one)),
});

const result = (
  exact: QuestionDuplicateGroupApi[],
  suspected: QuestionDuplicateGroupApi[],
): QuestionDuplicateScanResultApi => ({
  scannedQuestionCount: 3,
  comparedQuestionCount: 9,
  suspectedThresholdPercent: 82,
  exactGroups: exact,
  suspectedGroups: suspected,
});

describe('duplicate check scope', () => {
  it.each([
    ['s1', null, true, '数学', 'a whole subject'],
    ['s1', 'c1', true, '数学 / 函数', 'a chapter'],
    ['s1', 'gone', false, '数学', 'a deleted chapter'],
    ['gone', null, false, '未选择范围', 'an unknown subject'],
    [null, null, false, '未选择范围', 'no subject'],
  ] as [string | null, string | null, boolean, string, string][])('%s / %s', (subjectId, chapterId, valid, label) => {
    expect(duplicateScope(subjectId, chapterId, subjects)).toMatchObject({ valid, label });
  });

  it('reads only single texts from the query', () => {
    expect([queryText('a'), queryText(['a']), queryText(''), queryText(undefined)]).toEqual(['a', null, null, null]);
  });

  it.each([
    [{ subjectId: 's1', chapterId: null }, member('a', { chapterId: 'other' }), true],
    [{ subjectId: 's1', chapterId: 'c1' }, member('a', { chapterId: 'other' }), false],
    [{ subjectId: 's2', chapterId: null }, member('a'), false],
  ])('in scope %o', (scope, one, expected) => {
    expect(inScope(one, scope)).toBe(expected);
  });
});

describe('duplicate groups', () => {
  it('keeps a surviving choice and starts new groups on their first member', () => {
    const next = result([group('exact:a', 'exact', ['a', 'b'])], [group('suspected:c:d', 'suspected', ['d', 'c'], 90)]);
    expect(recomputeKeepers(next, { 'exact:a': 'b', 'suspected:c:d': 'gone', 'exact:z': 'z' })).toEqual({
      'exact:a': 'b',
      'suspected:c:d': 'd',
    });
  });

  it.each([
    ['exact', [], [group('s', 'suspected', ['a', 'b'])], 'suspected'],
    ['suspected', [group('e', 'exact', ['a', 'b'])], [], 'exact'],
    ['exact', [], [], 'exact'],
    ['suspected', [group('e', 'exact', ['a', 'b'])], [group('s', 'suspected', ['a', 'b'])], 'suspected'],
  ] as const)('tab %s', (active, exact, suspected, expected) => {
    expect(chooseTab(active, result([...exact], [...suspected]))).toBe(expected);
  });

  it('names what recycling keeps and removes', () => {
    const three = group('exact:a', 'exact', ['a', 'b', 'c']);
    expect(othersToRecycle(three, 'b')).toEqual(['a', 'c']);
    expect(othersToRecycle(three, undefined)).toEqual([]);
    expect(othersToRecycle(group('exact:a', 'exact', ['a']), 'a')).toEqual([]);
    expect(recycleConfirmText(2, member('a'))).toBe('将其余 2 道题移入回收站，保留“题 a”。可随后在回收站恢复。');
    expect(recycleConfirmText(1, member('a', { stemPreview: '' }))).toBe(
      '将其余 1 道题移入回收站，保留“所选题目”。可随后在回收站恢复。',
    );
  });

  it('declares the first two members distinct', () => {
    expect(ignoreRequest(group('suspected:a:b', 'suspected', ['b', 'a']))).toEqual({
      firstQuestionId: 'b',
      firstContentVersion: 2,
      secondQuestionId: 'a',
      secondContentVersion: 2,
    });
    expect(ignoreRequest(group('x', 'suspected', ['a']))).toBeNull();
  });

  it('labels groups, tabs, stems and types', () => {
    expect(groupTitle(group('e', 'exact', []), 0)).toBe('完全重复组 1');
    expect(groupTitle(group('s', 'suspected', []), 2)).toBe('疑似重复组 3');
    expect(groupNote(group('e', 'exact', []))).toBe('内容指纹一致');
    expect(groupNote(group('s', 'suspected', [], 95))).toBe('相似度 95%');
    expect(tabLabel('exact', result([group('e', 'exact', [])], []))).toBe('完全重复（1）');
    expect(tabLabel('suspected', null)).toBe('疑似重复（0）');
    expect(stemPreviewText(member('a', { stemPreview: '' }))).toBe('（无题干文字，请打开预览查看图片或其他内容）');
    expect(typeDisplayName('single_choice', [{ code: 'single_choice', name: '单项选择' }])).toBe('单项选择');
    expect(typeDisplayName('short_answer', [])).toBe('简答题');
    expect(typeDisplayName('custom_x', [])).toBe('custom_x');
    expect(formatMemberTime(Date.UTC(2026, 0, 2, 3, 4))).toMatch(/^2026\/01\/0\d \d\d:04$/);
  });
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

describe('scan sequencing with a stubbed client', () => {
  const scope = duplicateScope('s1', null, subjects);

  it('applies only the latest answer', async () => {
    const answers = [deferred<QuestionDuplicateScanResultApi>(), deferred<QuestionDuplicateScanResultApi>()];
    let call = 0;
    const state = useDuplicateScan({ scanQuestionDuplicates: () => answers[call++]!.promise });
    const first = state.scan(scope);
    const second = state.scan(scope);
    answers[1]!.resolve(result([], [group('s', 'suspected', ['a', 'b'])]));
    await second;
    answers[0]!.reject({ code: 'X', message: '旧的失败' });
    await first;
    expect(state.errorText.value).toBe('');
    expect(state.result.value?.suspectedGroups).toHaveLength(1);
    expect(state.activeTab.value).toBe('suspected');
    expect(state.scanning.value).toBe(false);
  });

  it('drops the answer after cancelling and sends nothing for an invalid scope', async () => {
    const answer = deferred<QuestionDuplicateScanResultApi>();
    const sent: unknown[] = [];
    const state = useDuplicateScan({
      scanQuestionDuplicates: (request) => {
        sent.push(request);
        return answer.promise;
      },
    });
    const running = state.scan(duplicateScope('s1', 'c1', subjects));
    expect(state.scanning.value).toBe(true);
    state.cancel();
    answer.resolve(result([group('e', 'exact', ['a', 'b'])], []));
    await running;
    expect(state.result.value).toBeNull();
    expect(state.scanning.value).toBe(false);
    expect(sent).toEqual([{ subjectId: 's1', chapterId: 'c1' }]);

    await state.scan(duplicateScope('s1', 'gone', subjects));
    expect(sent).toHaveLength(1);
    expect(state.errorText.value).toBe('要检查的学科或章节已经不存在，请在左侧重新选择。');
  });

  it('shows the failure message or the fallback', async () => {
    const state = useDuplicateScan({
      scanQuestionDuplicates: () => Promise.reject({ code: 'DUPLICATE_SCAN_SCOPE_TOO_LARGE' }),
    });
    await state.scan(scope);
    expect(state.errorText.value).toBe('题目查重失败');
  });
});

describe('member stems with their formulas and pictures', () => {
  const formula = { schemaVersion: 1, html: '<p>求 <span class="math-node" data-latex="x^2"></span></p>', plainText: '求' };
  const picture = { schemaVersion: 1, html: '<p><img data-resource-id="r1"></p>', plainText: '' };
  const stored: Record<string, Partial<QuestionApi> | 'fails'> = {
    current: { id: 'current', contentVersion: 2, stem: formula },
    picture: { id: 'picture', contentVersion: 2, stem: picture },
    edited: { id: 'edited', contentVersion: 3, stem: formula },
    blank: { id: 'blank', contentVersion: 2, stem: { schemaVersion: 1, html: '<p></p>', plainText: '' } },
    broken: 'fails',
  };

  it('reads each shown member once and keeps the text preview where the stem is not the scanned one', async () => {
    const reads: string[] = [];
    const stems = useMemberStems({
      getQuestion: (id) => {
        reads.push(id);
        const found = stored[id];
        if (found === 'fails') return Promise.reject({ code: 'DATABASE_ERROR' });
        return Promise.resolve((found as QuestionApi | undefined) ?? null);
      },
    });
    const members = ['current', 'picture', 'edited', 'blank', 'broken', 'gone'].map((id) => member(id));
    await stems.load(members);
    await stems.load(members);
    expect(reads.sort()).toEqual(['blank', 'broken', 'current', 'edited', 'gone', 'picture']);
    const shown = Object.fromEntries(members.map((item) => [item.id, stems.stemOf(item)]));
    // cases: current and picture show the stored stem; edited meanwhile, empty, unreadable and gone fall back
    expect(shown).toEqual({ current: formula, picture, edited: null, blank: null, broken: null, gone: null });
    await stems.load([member('edited', { contentVersion: 3 })]);
    expect(stems.stemOf(member('edited', { contentVersion: 3 }))).toEqual(formula);
  });
});
