import { describe, expect, it, vi } from 'vitest';
import type { Notifier } from '@/shared/feedback/notifier';
import { runDeletion, runNameChange, type NameChange } from '@/shared/nameFlows';

function recorder() {
  const said: string[] = [];
  const notify: Notifier = {
    success: (text) => said.push(`success: ${text}`),
    warning: (text) => said.push(`warning: ${text}`),
    error: (text) => said.push(`error: ${text}`),
  };
  return { said, notify };
}

function rename(answer: string | null, overrides: Partial<NameChange<unknown>> = {}) {
  const send = vi.fn(async () => null as unknown);
  const change: NameChange<unknown> = {
    ask: async () => answer,
    current: 'Physics',
    taken: (name) => name === '化学',
    duplicateWarning: '已经存在同名学科，请换一个名称',
    send,
    success: () => '学科名称已更新',
    fallback: '更新学科失败',
    ...overrides,
  };
  return { change, send };
}

describe('runNameChange', () => {
  it.each([
    ['a cancelled prompt', null, []],
    ['the same name with other case', 'physics', []],
    ['the full-width form of the same name', 'ＰＨＹＳＩＣＳ', []],
    ['a name another item has', '化学', ['warning: 已经存在同名学科，请换一个名称']],
  ])('sends nothing for %s', async (_name, answer, said) => {
    const { change, send } = rename(answer);
    const { said: shown, notify } = recorder();
    expect(await runNameChange(change, notify)).toBeNull();
    expect(send).not.toHaveBeenCalled();
    expect(shown).toEqual(said);
  });

  it('saves a name that differs only by inner spaces', async () => {
    const { change, send } = rename('Phy sics');
    const { said, notify } = recorder();
    expect(await runNameChange(change, notify)).toEqual({ name: 'Phy sics', answer: null });
    expect(send).toHaveBeenCalledWith('Phy sics');
    expect(said).toEqual(['success: 学科名称已更新']);
  });

  it('hands back the answer of a create', async () => {
    const { change } = rename('生物', {
      current: undefined,
      send: async () => 'new-id',
      success: (name) => `已新增学科“${name}”`,
    });
    const { said, notify } = recorder();
    expect(await runNameChange(change, notify)).toEqual({ name: '生物', answer: 'new-id' });
    expect(said).toEqual(['success: 已新增学科“生物”']);
  });

  it.each([
    ['the core message', { code: 'VALIDATION_ERROR', message: '已经存在同名学科。' }, 'error: 已经存在同名学科。'],
    ['the fallback for a failure without text', { code: 'DATABASE_ERROR', message: ' ' }, 'error: 更新学科失败'],
  ])('shows %s when the core refuses', async (_name, failure, expected) => {
    const { change } = rename('Chemistry', { send: async () => Promise.reject(failure) });
    const { said, notify } = recorder();
    expect(await runNameChange(change, notify)).toBeNull();
    expect(said).toEqual([expected]);
  });
});

describe('runDeletion', () => {
  function deletion(overrides: Partial<Parameters<typeof runDeletion>[0]> = {}) {
    const send = vi.fn(async () => null);
    const showBlocked = vi.fn(async () => {});
    return {
      send,
      showBlocked,
      input: {
        confirm: async () => true,
        send,
        showBlocked,
        success: '章节已删除',
        fallback: '删除章节失败',
        ...overrides,
      },
    };
  }

  it('explains a blocked deletion and neither asks nor sends', async () => {
    const confirm = vi.fn(async () => true);
    const { input, send, showBlocked } = deletion({
      blocked: '“力学”中还有 3 道题，请先将这些题目移动到其他章节。',
      confirm,
    });
    const { said, notify } = recorder();
    expect(await runDeletion(input, notify)).toBe(false);
    expect(showBlocked).toHaveBeenCalledWith('“力学”中还有 3 道题，请先将这些题目移动到其他章节。');
    expect(confirm).not.toHaveBeenCalled();
    expect(send).not.toHaveBeenCalled();
    expect(said).toEqual([]);
  });

  it('ends silently when the question is cancelled', async () => {
    const { input, send } = deletion({ confirm: async () => false });
    const { said, notify } = recorder();
    expect(await runDeletion(input, notify)).toBe(false);
    expect(send).not.toHaveBeenCalled();
    expect(said).toEqual([]);
  });

  it.each([
    ['success', async () => null, true, 'success: 章节已删除'],
    [
      'a refusal',
      async () =>
        Promise.reject({ code: 'VALIDATION_ERROR', message: '该章节中还有 2 道题，请先将题目移动到其他章节。' }),
      false,
      'error: 该章节中还有 2 道题，请先将题目移动到其他章节。',
    ],
    ['a failure without text', async () => Promise.reject(new Error('')), false, 'error: 删除章节失败'],
  ])('reports %s', async (_name, send, deleted, expected) => {
    const { input } = deletion({ send });
    const { said, notify } = recorder();
    expect(await runDeletion(input, notify)).toBe(deleted);
    expect(said).toEqual([expected]);
  });
});
