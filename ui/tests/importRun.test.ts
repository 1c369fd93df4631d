import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ImportedQuestionOverwriteRequestApi, QuestionApi, QuestionDraftApi } from '@/shared/api';
import {
  BATCH_SIZE_MESSAGE,
  CREATE_MISMATCH_MESSAGE,
  groupOverwrites,
  ImportWriteUncertainError,
  OVERWRITE_MISMATCH_MESSAGE,
  remainingItemsMessage,
  semanticSignature,
  timedWrite,
  writeBatches,
  writeCreateBatch,
  writeOverwriteBatch,
  type ImportWriteBackend,
  type OverwriteRow,
} from '@/views/wordImport/importRun';

const content = (html: string, plainText = html) => ({ schemaVersion: 1, html, plainText });

function draft(id: string, stem = '题干', extra: Partial<QuestionDraftApi> = {}): QuestionDraftApi {
  return {
    id,
    questionId: null,
    type: 'short_answer',
    stem: content(`<p>${stem}</p>`, stem),
    options: [],
    answer: content('<p>答</p>', '答'),
    explanation: content(''),
    subjectId: 's',
    chapterId: 'c',
    tagIds: ['b', 'a'],
    resourceRefs: [],
    baseContentVersion: null,
    ...extra,
  };
}

const never = () => new Promise<never>(() => {});
const question = (id: string) => ({ id }) as QuestionApi;

function backend(overrides: Partial<ImportWriteBackend>): ImportWriteBackend {
  return {
    saveImportedQuestions: vi.fn(never),
    saveImportedQuestionOverwrites: vi.fn(never),
    getQuestion: vi.fn(async () => null),
    ...overrides,
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('timedWrite', () => {
  it('repeats the same call once after 60 s and takes its success', async () => {
    const notices: Array<string | null> = [];
    const call = vi.fn().mockImplementationOnce(never).mockResolvedValueOnce('done');
    const result = timedWrite('批量写入 2 道新题', call, (text) => notices.push(text));
    await vi.advanceTimersByTimeAsync(59_999);
    expect(call).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toBe('done');
    expect(call).toHaveBeenCalledTimes(2);
    expect(notices).toEqual(['批量写入 2 道新题响应较慢，正在使用同一批次标识安全确认结果。', null]);
  });

  it('reports an uncertain write when the confirmation times out too', async () => {
    const result = timedWrite('批量写入 1 道新题', vi.fn(never), () => {});
    const settled = expect(result).rejects.toThrow(
      '批量写入 1 道新题的最终写入结果暂时无法确认；后续批次已停止，未确认题目已保留。批量写入 1 道新题在再次确认后仍未返回。',
    );
    await vi.advanceTimersByTimeAsync(120_000);
    await settled;
  });

  it('does not repeat a call that failed by itself', async () => {
    const call = vi.fn().mockRejectedValue(new Error('坏了'));
    await expect(timedWrite('x', call, () => {})).rejects.toThrow('坏了');
    expect(call).toHaveBeenCalledTimes(1);
  });
});

describe('writeCreateBatch', () => {
  it.each([
    ['the returned ids match', ['a', 'b'], { written: ['a', 'b'], failed: [], uncertain: false }],
    [
      'an id is missing',
      ['a'],
      {
        written: [],
        failed: [
          { id: 'a', message: CREATE_MISMATCH_MESSAGE },
          { id: 'b', message: CREATE_MISMATCH_MESSAGE },
        ],
        uncertain: false,
      },
    ],
    [
      'an id repeats',
      ['a', 'a'],
      {
        written: [],
        failed: [
          { id: 'a', message: CREATE_MISMATCH_MESSAGE },
          { id: 'b', message: CREATE_MISMATCH_MESSAGE },
        ],
        uncertain: false,
      },
    ],
  ])('%s', async (_name, returned, outcome) => {
    const api = backend({ saveImportedQuestions: vi.fn(async () => returned) });
    await expect(writeCreateBatch(api, [draft('a'), draft('b')], () => {})).resolves.toEqual(outcome);
  });

  it('counts a confirmed batch as written when its second call fails on its own ids', async () => {
    const save = vi.fn().mockImplementationOnce(never).mockRejectedValueOnce(new Error('题目 ID 已存在'));
    const api = backend({ saveImportedQuestions: save, getQuestion: vi.fn(async (id: string) => question(id)) });
    const outcome = writeCreateBatch(api, [draft('a'), draft('b')], () => {});
    await vi.advanceTimersByTimeAsync(60_000);
    await expect(outcome).resolves.toEqual({ written: ['a', 'b'], failed: [], uncertain: false });
  });

  it('keeps the items the bank does not hold as failed and uncertain', async () => {
    const api = backend({ getQuestion: vi.fn(async (id: string) => (id === 'a' ? question(id) : null)) });
    const outcome = writeCreateBatch(api, [draft('a'), draft('b')], () => {});
    await vi.advanceTimersByTimeAsync(120_000);
    const result = await outcome;
    expect([result.written, result.failed.map((f) => f.id), result.uncertain]).toEqual([['a'], ['b'], true]);
    expect(result.failed[0].message).toMatch(/^批量写入 2 道新题的最终写入结果暂时无法确认/);
  });

  it('fails the whole batch as uncertain when the bank cannot be read', async () => {
    const api = backend({ getQuestion: vi.fn(async () => Promise.reject(new Error('busy'))) });
    const outcome = writeCreateBatch(api, [draft('a')], () => {});
    await vi.advanceTimersByTimeAsync(120_000);
    expect(await outcome).toMatchObject({ written: [], uncertain: true });
  });

  it('fails a batch without asking the bank when the first call fails', async () => {
    const api = backend({ saveImportedQuestions: vi.fn(async () => Promise.reject({ code: 'X', message: '' })) });
    const result = await writeCreateBatch(api, [draft('a')], () => {});
    expect(result).toEqual({
      written: [],
      failed: [{ id: 'a', message: '整批写入本地题库失败，未自动重试以避免重复保存。' }],
      uncertain: false,
    });
    expect(api.getQuestion).not.toHaveBeenCalled();
  });
});

describe('overwrites', () => {
  const row = (clientId: string, target: string, stem = '题干'): OverwriteRow => ({
    clientId,
    targetQuestionId: target,
    baseContentVersion: 3,
    draft: draft(clientId, stem),
  });

  it('groups rows per bank question: same content merges, different content conflicts', () => {
    const grouping = groupOverwrites([row('a', 'q1'), row('b', 'q1'), row('c', 'q2'), row('d', 'q2', '别的')]);
    expect(grouping.representatives.map((r) => r.clientId)).toEqual(['a']);
    expect(grouping.merged.map((r) => r.clientId)).toEqual(['b']);
    expect(grouping.conflicts.map((group) => group.map((r) => r.clientId))).toEqual([['c', 'd']]);
  });

  it('ignores node ids, line endings and tag order in the signature but not the content', () => {
    const a = draft('a', 'x', { stem: content('<p><img data-node-id="n1" data-resource-id="r">\r\n</p>', 'x\r\ny') });
    const b = draft('b', 'x', { stem: content('<p><img data-resource-id="r">\n</p>', 'x\ny'), tagIds: ['a', 'b'] });
    expect(semanticSignature(a)).toBe(semanticSignature(b));
    expect(semanticSignature(a)).not.toBe(semanticSignature(draft('a', 'y')));
  });

  it('keeps the operation id of an uncertain batch so that the next import replays it', async () => {
    const requests: ImportedQuestionOverwriteRequestApi[] = [];
    const save = vi.fn(async (request: ImportedQuestionOverwriteRequestApi) => {
      requests.push(request);
      return never();
    });
    const operationIds = new Map<string, string>();
    const first = writeOverwriteBatch(
      backend({ saveImportedQuestionOverwrites: save }),
      [row('a', 'q1')],
      operationIds,
      () => {},
    );
    await vi.advanceTimersByTimeAsync(120_000);
    expect(await first).toMatchObject({ written: [], uncertain: true });
    const replay = vi.fn(async (request: ImportedQuestionOverwriteRequestApi) => {
      requests.push(request);
      return {
        operationId: request.operationId,
        updatedCount: 1,
        items: [{ clientId: 'a', questionId: 'q1', contentVersion: 4 }],
        replayed: true,
      };
    });
    const second = await writeOverwriteBatch(
      backend({ saveImportedQuestionOverwrites: replay }),
      [row('a', 'q1')],
      operationIds,
      () => {},
    );
    expect(second).toEqual({ written: ['a'], failed: [], uncertain: false });
    expect(new Set(requests.map((request) => request.operationId)).size).toBe(1);
    expect(requests[0].items[0].draft).toMatchObject({ questionId: 'q1', baseContentVersion: 3 });
    expect(operationIds.size).toBe(0);
  });

  it.each([
    [
      'another operation id',
      { operationId: 'other', updatedCount: 1, items: [{ clientId: 'a', questionId: 'q1', contentVersion: 1 }] },
    ],
    ['another question', { updatedCount: 1, items: [{ clientId: 'a', questionId: 'q9', contentVersion: 1 }] }],
    ['a wrong count', { updatedCount: 0, items: [{ clientId: 'a', questionId: 'q1', contentVersion: 1 }] }],
  ])('refuses a result with %s', async (_name, result) => {
    const save = vi.fn(async (request: ImportedQuestionOverwriteRequestApi) => ({
      operationId: request.operationId,
      replayed: false,
      ...result,
    }));
    const outcome = await writeOverwriteBatch(
      backend({ saveImportedQuestionOverwrites: save }),
      [row('a', 'q1')],
      new Map(),
      () => {},
    );
    expect(outcome.failed).toEqual([{ id: 'a', message: OVERWRITE_MISMATCH_MESSAGE }]);
  });
});

describe('batches and messages', () => {
  it('splits in order and refuses a bad size', () => {
    expect(writeBatches([1, 2, 3], 2)).toEqual([[1, 2], [3]]);
    expect(() => writeBatches([1], 0)).toThrow(BATCH_SIZE_MESSAGE);
    expect(() => writeBatches([1], 1.5)).toThrow(BATCH_SIZE_MESSAGE);
  });

  it.each([
    [
      { written: 2, skipped: 1, remaining: 3, stopped: true },
      '已停止后续批次；本批成功 2 道、跳过 1 道，剩余 3 道已保留。',
    ],
    [
      { written: 0, skipped: 0, remaining: 3, stopped: false },
      '本批没有题目写入或跳过；剩余 3 道已保留，请根据错误提示修复后重试。',
    ],
    [{ written: 1, skipped: 0, remaining: 3, stopped: false }, '本批成功 1 道、跳过 0 道；剩余 3 道继续审查。'],
  ])('%j', (tally, message) => {
    expect(remainingItemsMessage(tally)).toBe(message);
  });

  it('names the uncertain error', () => {
    expect(new ImportWriteUncertainError('写', new Error('x')).name).toBe('ImportWriteUncertainError');
  });
});
