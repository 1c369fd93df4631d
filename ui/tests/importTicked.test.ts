import { describe, expect, it, vi } from 'vitest';
import type { ImportedQuestionOverwriteRequestApi, QuestionDraftApi } from '@/shared/api';
import { FALLBACK_QUESTION_TYPES } from '@/shared/questionTypes';
import { IDLE_PROGRESS } from '@/views/wordImport/importDuplicates';
import {
  CHECK_INCOMPLETE_MESSAGE,
  DUPLICATE_LEFT_OPEN_MESSAGE,
  IDLE_RUN,
  importTickedItems,
  requestStop,
  runPercentage,
  runPhaseText,
  STOPPED_MESSAGE,
  type ImportRunContext,
  type RunState,
} from '@/views/wordImport/importTicked';
import { OVERWRITE_CONFLICT_MESSAGE, type ImportWriteBackend } from '@/views/wordImport/importRun';
import { plainRichContent, type ReviewItem } from '@/views/wordImport/reviewItems';
import { shortAnswerItems } from './support/wordImportFixtures';

function checked(count: number): ReviewItem[] {
  const list = shortAnswerItems(Array.from({ length: count }, (_, index) => `题 ${index + 1}`));
  list.forEach((item) => Object.assign(item, { duplicateNeedsCheck: false, status: 'ok', diagnostic: null }));
  return list;
}

function runContext(list: ReviewItem[], overrides: Partial<ImportRunContext> = {}) {
  let current = list;
  const run: RunState = { ...IDLE_RUN };
  const backend: ImportWriteBackend = {
    saveImportedQuestions: vi.fn(async (drafts: QuestionDraftApi[]) => drafts.map((draft) => draft.id ?? '')),
    saveImportedQuestionOverwrites: vi.fn(async (request: ImportedQuestionOverwriteRequestApi) => ({
      operationId: request.operationId,
      replayed: false,
      updatedCount: request.items.length,
      items: request.items.map((entry) => ({
        clientId: entry.clientId,
        questionId: entry.draft.questionId ?? '',
        contentVersion: 4,
      })),
    })),
    getQuestion: vi.fn(async () => null),
  };
  const tally = vi.fn();
  const context: ImportRunContext = {
    backend,
    run,
    items: () => current,
    types: () => FALLBACK_QUESTION_TYPES,
    failed: new Set(),
    remembered: {},
    operationIds: new Map(),
    settledFullCheck: async () => null,
    fullCheck: async () => true,
    settleDuplicate: async () => true,
    setNotice: () => {},
    refresh: async () => {},
    tally,
    keepRemaining: async (finished) => {
      current = current.filter((item) => !finished.has(item.id));
      return true;
    },
    ...overrides,
  };
  return { context, run, backend, tally, remaining: () => current };
}

const bankCandidate = (id: string) => ({
  id,
  type: 'short_answer',
  stemPreview: '',
  subjectName: 'S',
  chapterName: 'C',
  similarityPercent: 100,
  contentVersion: 3,
  sourceKind: 'question',
});

describe('importTickedItems', () => {
  it('lets the batch being written finish after a stop and keeps the rest', async () => {
    const list = checked(150);
    const { context, run, backend, tally, remaining } = runContext(list);
    const write = backend.saveImportedQuestions as ReturnType<typeof vi.fn>;
    write.mockImplementationOnce(async (drafts: QuestionDraftApi[]) => {
      expect(requestStop(run)).toBe(true);
      expect(requestStop(run)).toBe(false);
      return drafts.map((draft) => draft.id ?? '');
    });
    const end = await importTickedItems(list, context);
    expect(end).toEqual({
      level: 'info',
      text: '已停止后续批次；本批成功 100 道、跳过 0 道，剩余 50 道已保留。',
      checkAfter: true,
    });
    expect(write).toHaveBeenCalledTimes(1);
    expect(tally).toHaveBeenCalledWith(100, 0);
    expect(remaining()).toEqual(list.slice(100));
    expect(remaining().every((item) => item.duplicateNeedsCheck)).toBe(true);
    expect(run).toEqual(IDLE_RUN);
  });

  it('writes nothing when two rows would overwrite one question differently, and undoes the skips', async () => {
    const list = checked(3);
    list.forEach((item) => Object.assign(item, { duplicateKind: 'exact', duplicateCandidate: bankCandidate('q') }));
    list[0].duplicateAction = 'overwrite';
    list[1].duplicateAction = 'overwrite';
    list[1].explanation = plainRichContent('不同');
    list[2].duplicateAction = 'skip';
    const { context, backend, tally, remaining } = runContext(list);
    const end = await importTickedItems(list, context);
    expect(end.text).toBe('发现 1 组“同一原题、不同内容”的覆盖冲突；为避免误覆盖，本次没有写入。');
    expect(backend.saveImportedQuestionOverwrites).not.toHaveBeenCalled();
    expect(tally).not.toHaveBeenCalled();
    expect(remaining()).toHaveLength(3);
    expect([...context.failed]).toEqual([list[0].id, list[1].id]);
    expect(list[0].diagnostic).toBe(OVERWRITE_CONFLICT_MESSAGE);
  });

  it('merges rows overwriting one question with the same content: one is written, one skipped', async () => {
    const list = checked(2);
    list.forEach((item) =>
      Object.assign(item, {
        duplicateKind: 'exact',
        duplicateCandidate: bankCandidate('q'),
        duplicateAction: 'overwrite',
        stem: plainRichContent('同'),
      }),
    );
    const { context, backend, tally } = runContext(list);
    await importTickedItems(list, context);
    const [[request]] = (backend.saveImportedQuestionOverwrites as ReturnType<typeof vi.fn>).mock.calls;
    expect(request.items.map((entry: { clientId: string }) => entry.clientId)).toEqual([list[0].id]);
    expect(request.items[0].draft).toMatchObject({ questionId: 'q', baseContentVersion: 3 });
    expect(tally).toHaveBeenCalledWith(1, 1);
  });

  it.each([
    ['the running check failed', { settledFullCheck: async () => false }, CHECK_INCOMPLETE_MESSAGE],
    ['the check of due items failed', { fullCheck: async () => false }, CHECK_INCOMPLETE_MESSAGE],
    ['a duplicate was left open', { settleDuplicate: async () => false }, DUPLICATE_LEFT_OPEN_MESSAGE],
  ] as const)('writes nothing when %s', async (_why, overrides, message) => {
    const list = checked(2);
    list[0].duplicateNeedsCheck = true;
    Object.assign(list[1], { duplicateKind: 'suspected', duplicateCandidate: bankCandidate('q') });
    const { context, backend } = runContext(list, overrides);
    await expect(importTickedItems(list, context)).resolves.toMatchObject({ level: 'warning', text: message });
    expect(backend.saveImportedQuestions).not.toHaveBeenCalled();
  });

  it('ends with the stop message when stopped while checking', async () => {
    const list = checked(1);
    const { context, run } = runContext(list, {
      settledFullCheck: async () => (requestStop(run), false),
    });
    await expect(importTickedItems(list, context)).resolves.toMatchObject({ text: STOPPED_MESSAGE });
  });
});

describe('the run footer', () => {
  it.each([
    [{ phase: 'checking', processed: 0, total: 4, stopRequested: false }, 0, '正在确认重复题检查结果'],
    [{ phase: 'creating', processed: 3, total: 4, stopRequested: false }, 75, '正在批量写入新题 3/4'],
    [{ phase: 'overwriting', processed: 9, total: 4, stopRequested: false }, 100, '正在批量覆盖原题 9/4'],
    [{ phase: 'stopping', processed: 0, total: 0, stopRequested: true }, 0, '正在完成当前批次后停止'],
  ] as const)('shows %j', (run, percentage, text) => {
    expect([runPercentage(run, IDLE_PROGRESS), runPhaseText(run, IDLE_PROGRESS, false)]).toEqual([percentage, text]);
  });

  it.each(['refreshing', 'preserving', 'idle'] as const)('does not stop in phase %s', (phase) => {
    expect(requestStop({ ...IDLE_RUN, phase })).toBe(false);
  });
});
