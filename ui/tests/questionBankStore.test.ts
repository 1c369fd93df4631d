import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { BackendApi } from '@/shared/api';
import type { QuestionApi, QuestionPageApi } from '@/shared/api';
import { listLocation, listSelection, useQuestionBankStore } from '@/stores/questionBank';

function page(id: string, searchIndexRebuilding = false): QuestionPageApi {
  return { items: [{ id } as QuestionApi], total: 1, page: 1, pageSize: 100, searchIndexRebuilding };
}

describe('questionBank store', () => {
  beforeEach(() => setActivePinia(createPinia()));

  it('drops an answer that a newer request overtook', async () => {
    const answers: ((value: QuestionPageApi) => void)[] = [];
    vi.spyOn(BackendApi, 'listQuestions').mockImplementation(() => new Promise((resolve) => answers.push(resolve)));
    const bank = useQuestionBankStore();
    const first = bank.load();
    bank.filters.keyword = '新';
    const second = bank.load();
    answers[1](page('newer'));
    await second;
    answers[0](page('older'));
    await first;
    expect(bank.questions.map((q) => q.id)).toEqual(['newer']);
    expect(bank.loading).toBe(false);
  });

  it('drops answers of filters that were reset meanwhile', async () => {
    let answer: (value: QuestionPageApi) => void = () => {};
    vi.spyOn(BackendApi, 'listQuestions').mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const bank = useQuestionBankStore();
    const pending = bank.load();
    bank.initializeFilters({ deleted: true });
    answer(page('stale'));
    await pending;
    expect(bank.questions).toEqual([]);
    expect(bank.filters).toMatchObject({ deleted: true, pageSize: 100, page: 1, usage: 'all', tagMatchMode: 'all' });
  });

  it('has no answer for new filters until their list answers, so an empty bank is never shown early', async () => {
    let answer: (value: QuestionPageApi) => void = () => {};
    vi.spyOn(BackendApi, 'listQuestions').mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const bank = useQuestionBankStore();
    expect(bank.answered).toBe(false);
    const pending = bank.load();
    expect(bank.answered).toBe(false);
    answer(page('first'));
    await pending;
    expect(bank.answered).toBe(true);
    bank.initializeFilters({ chapterId: 'c' });
    expect(bank.answered).toBe(false);
  });

  it('tells from each answer whether keyword search scans while the search index is rebuilt', async () => {
    const answers = [page('scanned', true), page('indexed')];
    vi.spyOn(BackendApi, 'listQuestions').mockImplementation(async () => answers.shift()!);
    const bank = useQuestionBankStore();
    bank.filters.keyword = '函数';
    await bank.load();
    expect(bank.searchIndexRebuilding).toBe(true);
    await bank.load();
    expect(bank.searchIndexRebuilding).toBe(false);
  });

  it('passes a failure of the newest request on', async () => {
    vi.spyOn(BackendApi, 'listQuestions').mockRejectedValue({ code: 'DATABASE_ERROR', message: 'x' });
    const bank = useQuestionBankStore();
    await expect(bank.load()).rejects.toMatchObject({ code: 'DATABASE_ERROR' });
    expect(bank.loading).toBe(false);
  });

  it('comes back to the list an edit was opened from, once, and only on its tree selection', () => {
    const bank = useQuestionBankStore();
    const selection = { subjectId: 's', chapterId: 'c' };
    expect(bank.returnLocation()).toBeNull();
    bank.initializeFilters({ ...selection, keyword: '三角形', type: 'single_choice', page: 3, tagIds: ['t'] });
    bank.rememberList();
    bank.filters.tagIds.push('changed later');
    expect(bank.returnLocation()).toEqual({ path: '/questions', query: selection });
    expect(bank.restoreList(selection)).toBe(true);
    expect(bank.filters).toMatchObject({ keyword: '三角形', type: 'single_choice', page: 3, tagIds: ['t'] });
    expect(bank.returnLocation()).toBeNull();

    expect(bank.restoreList(selection)).toBe(false);
    expect(bank.filters).toMatchObject({ ...selection, keyword: '', type: null, page: 1 });
    bank.initializeFilters({ keyword: '三角形' });
    bank.rememberList();
    expect(bank.restoreList(selection)).toBe(false);
    expect(bank.filters.keyword).toBe('');
    expect(listLocation({ subjectId: null, chapterId: null })).toEqual({ path: '/questions', query: {} });
  });
  describe("the start's first page", () => {
    const selection = { subjectId: 's', chapterId: null };

    it('is taken up by the first load of the same filters, without asking again, answered or not', async () => {
      for (const answeredFirst of [true, false]) {
        let answer: (value: QuestionPageApi) => void = () => {};
        const list = vi
          .spyOn(BackendApi, 'listQuestions')
          .mockImplementation(() => new Promise((resolve) => (answer = resolve)));
        list.mockClear();
        const bank = useQuestionBankStore();
        bank.askFirstPage(selection);
        expect(list).toHaveBeenCalledWith({ ...bank.filters, ...selection });
        if (answeredFirst) {
          answer(page('early'));
          await Promise.resolve();
        }
        bank.restoreList(selection);
        expect(bank.hasFirstPage()).toBe(true);
        const loading = bank.load();
        expect(bank.hasFirstPage()).toBe(false);
        // An answer already there is drawn in the view's first render, before any await.
        expect(bank.answered).toBe(answeredFirst);
        if (!answeredFirst) answer(page('early'));
        await loading;
        expect(list).toHaveBeenCalledTimes(1);
        expect(bank.questions.map((q) => q.id)).toEqual(['early']);
        expect(bank.answered).toBe(true);

        const again = bank.load();
        answer(page('again'));
        await again;
        expect(list).toHaveBeenCalledTimes(2);
        list.mockRestore();
        setActivePinia(createPinia());
      }
    });

    it('is dropped when the first load asks for other filters', async () => {
      const list = vi.spyOn(BackendApi, 'listQuestions').mockResolvedValue(page('asked'));
      list.mockClear();
      const bank = useQuestionBankStore();
      bank.askFirstPage(selection);
      bank.restoreList({ subjectId: 'other', chapterId: null });
      await bank.load();
      expect(list).toHaveBeenCalledTimes(2);
      expect(list.mock.calls[1][0]).toMatchObject({ subjectId: 'other' });
      expect(bank.hasFirstPage()).toBe(false);
    });

    it('fails only the load that takes it up', async () => {
      vi.spyOn(BackendApi, 'listQuestions').mockRejectedValue({ code: 'DATABASE_ERROR', message: 'x' });
      const bank = useQuestionBankStore();
      bank.askFirstPage(selection);
      await Promise.resolve();
      bank.restoreList(selection);
      await expect(bank.load()).rejects.toMatchObject({ code: 'DATABASE_ERROR' });
      expect(bank.answered).toBe(true);
    });
  });

  it('reads the tree selection of an address as the list view does', () => {
    expect(listSelection({})).toEqual({ subjectId: null, chapterId: null });
    expect(listSelection({ subjectId: 's', chapterId: '' })).toEqual({ subjectId: 's', chapterId: null });
    expect(listSelection({ subjectId: ['a', 'b'], chapterId: 'c' })).toEqual({ subjectId: null, chapterId: 'c' });
  });
});
