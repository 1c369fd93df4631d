import { beforeEach, describe, expect, it, vi } from 'vitest';
import { BackendApi } from '@/shared/api';
import type { PaperApi } from '@/shared/api';
import { blankPaper } from '@/stores/paper';
import { prepareHistoryPaper, prepareWorkingPaper } from '@/views/papers/exportPreparation';

const choice = { title: '期末', contentMode: 'paper_and_answers', templateId: null } as const;

describe('export prepare steps', () => {
  beforeEach(() => vi.restoreAllMocks());

  it('the builder applies a different template before saving as saved', async () => {
    const order: string[] = [];
    const store = {
      current: { ...blankPaper(), preferredTemplateId: 't1' },
      save: vi.fn(async (status: string) => {
        order.push(`save:${status}`);
        return store.current;
      }),
    };
    const apply = vi.fn(async (id: string | null, drop: boolean) => {
      order.push(`apply:${id}:${drop}`);
    });
    await prepareWorkingPaper(store, choice, apply);
    expect(order).toEqual(['apply:null:true', 'save:saved']);
    expect(store.current).toMatchObject({ title: '期末', exportContentMode: 'paper_and_answers' });
    order.length = 0;
    store.current.preferredTemplateId = 't2';
    await prepareWorkingPaper(store, { ...choice, templateId: 't2' }, apply);
    expect(order).toEqual(['save:saved']);
  });

  it('the history saves its detail paper directly and refuses without one', async () => {
    await expect(prepareHistoryPaper(null, choice, async () => {})).rejects.toThrow('请先重新打开要导出的试卷。');
    const sent = vi
      .spyOn(BackendApi, 'savePaper')
      .mockImplementation(async (paper: PaperApi) => ({ ...paper, rowVersion: 2 }));
    const onSaved = vi.fn(async () => {});
    const detail = { ...blankPaper(), rowVersion: 1 };
    const saved = await prepareHistoryPaper(detail, choice, onSaved);
    expect(sent.mock.calls[0][0]).toMatchObject({
      status: 'saved',
      title: '期末',
      exportContentMode: 'paper_and_answers',
    });
    expect(saved.rowVersion).toBe(2);
    expect(onSaved).toHaveBeenCalledWith(saved);
    expect(detail.status).toBe('draft');
  });
});
