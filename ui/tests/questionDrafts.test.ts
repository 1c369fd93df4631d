// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { effectScope } from 'vue';
import type { QuestionDraftApi, QuestionDraftRecordApi, RichContentApi } from '@/shared/api';
import { richContentFromText } from '@/components/richText/richContent';
import { editorStateOfDraft, newEditorState } from '@/views/questions/questionEditorRules';
import {
  autosaveStep,
  draftIsBlank,
  restoreOfferOf,
  STALE_DRAFT_NOTICE,
  type AutosaveInput,
} from '@/views/drafts/questionDraftRules';
import { useQuestionDraftAutosave, type QuestionDraftClient } from '@/views/drafts/useQuestionDraftAutosave';

const QUESTION = '0190a0b0-0000-7000-8000-0000000000aa';
const empty = () => richContentFromText('');
const formula: RichContentApi = { ...empty(), html: '<p><span data-latex="x^2"></span></p>', plainText: '' };

function draft(extra: Partial<QuestionDraftApi> = {}): QuestionDraftApi {
  return {
    id: null,
    questionId: null,
    type: 'single_choice',
    stem: empty(),
    options: [],
    answer: empty(),
    explanation: empty(),
    subjectId: '',
    chapterId: '',
    tagIds: [],
    resourceRefs: [],
    baseContentVersion: null,
    ...extra,
  };
}

function record(payload: QuestionDraftApi, stale = false): QuestionDraftRecordApi {
  return {
    id: '0190a0b0-0000-7000-8000-0000000000d1',
    draftKey: payload.questionId ? `question:${payload.questionId}` : 'question:create',
    draftKind: payload.questionId ? 'question_edit' : 'question_create',
    targetQuestionId: payload.questionId,
    baseContentVersion: payload.baseContentVersion,
    payloadSchemaVersion: 1,
    payload,
    autosavedAt: new Date(2026, 11, 18, 9, 5).getTime(),
    createdAt: 0,
    updatedAt: 0,
    stale,
  };
}

describe('draft rules', () => {
  it.each([
    ['nothing anywhere', draft(), true],
    ['a stem of white space only', draft({ stem: richContentFromText('\u3000 ') }), true],
    ['a formula without plain text', draft({ explanation: formula }), false],
    [
      'one option with text',
      draft({ options: [{ id: 'o1', position: 0, content: richContentFromText('甲') }] }),
      false,
    ],
    ['a choice answer of letters', draft({ answer: richContentFromText('A') }), false],
  ])('blank: %s', (_reason, value, blank) => {
    expect(draftIsBlank(value)).toBe(blank);
  });

  const base: AutosaveInput = { dirty: true, blank: false, stored: false, unchanged: false, forced: false };
  it.each<[string, Partial<AutosaveInput>, string]>([
    ['new changes are saved', {}, 'save'],
    ['nothing new since the last save', { stored: true, unchanged: true }, 'none'],
    ['Ctrl+S saves again what the timer would skip', { stored: true, unchanged: true, forced: true }, 'save'],
    ['the question as opened needs no draft', { dirty: false, forced: true }, 'none'],
    ['blank content drops the stored draft', { blank: true, stored: true, unchanged: true }, 'delete'],
    ['blank content without a draft does nothing', { blank: true, forced: true }, 'none'],
  ])('step: %s', (_reason, input, step) => {
    expect(autosaveStep({ ...base, ...input })).toBe(step);
  });

  it('offers a draft with its time, and says when it is stale', () => {
    const now = new Date(2026, 11, 18, 12, 0);
    expect(restoreOfferOf(record(draft()), now).message).toBe('发现今天 09:05 自动保存的未保存草稿，是否恢复？');
    const stale = restoreOfferOf(record(draft({ questionId: QUESTION, baseContentVersion: 2 }), true), now);
    expect(stale.stale).toBe(true);
    expect(stale.message).toContain(STALE_DRAFT_NOTICE);
  });

  it('restores the content over the question as opened, with the ticks from the answer letters', () => {
    const opened = { ...newEditorState(undefined, 's0', 'c0'), questionId: QUESTION, baseContentVersion: 5 };
    const options = ['o1', 'o2', 'o3'].map((id, position) => ({ id, position, content: richContentFromText(id) }));
    const stored = draft({ questionId: QUESTION, baseContentVersion: 3, options, answer: richContentFromText('AC') });
    const state = editorStateOfDraft(stored, opened);
    expect(state.questionId).toBe(QUESTION);
    expect(state.baseContentVersion).toBe(5);
    expect(state.options.map((o) => o.id)).toEqual(['o1', 'o2', 'o3']);
    expect(state.correct).toEqual(['o1', 'o3']);
  });
});

/** A client whose answers the test can hold back, with a log of what reached it. */
function fakeClient(stored: QuestionDraftRecordApi | null = null) {
  const calls: string[] = [];
  let release: () => void = () => undefined;
  let holdSaves = false;
  const client: QuestionDraftClient & { failGet?: unknown; failDelete?: unknown } = {
    getQuestionDraft: async (id) => {
      calls.push(`get ${id}`);
      if (client.failGet) throw client.failGet;
      return stored;
    },
    saveQuestionDraft: async (value) => {
      calls.push(`save ${value.stem.plainText}`);
      if (holdSaves) await new Promise<void>((resolve) => (release = resolve));
      calls.push('saved');
      return record(value);
    },
    deleteQuestionDraft: async (id) => {
      calls.push(`delete ${id}`);
      if (client.failDelete) throw client.failDelete;
      return null;
    },
  };
  return {
    client,
    calls,
    hold: () => (holdSaves = true),
    release: () => release(),
  };
}

function editor(client: QuestionDraftClient, choice: 'restore' | 'discard' | null = 'restore') {
  const current = { value: draft(), saved: JSON.stringify(draft()) };
  const counts: number[] = [];
  const notices: string[] = [];
  const keys = new EventTarget();
  const askRestore = vi.fn(async () => choice);
  const scope = effectScope();
  const autosave = scope.run(() =>
    useQuestionDraftAutosave({
      client,
      current: () => current.value,
      dirty: () => JSON.stringify(current.value) !== current.saved,
      askRestore,
      adjustPendingDraftCount: (delta) => counts.push(delta),
      notify: {
        success: (text) => notices.push(`ok ${text}`),
        warning: (text) => notices.push(`warn ${text}`),
        error: (text) => notices.push(`error ${text}`),
      },
      keyTarget: keys,
    }),
  )!;
  const type = (text: string) => (current.value = { ...current.value, stem: richContentFromText(text) });
  const apply = (payload: QuestionDraftApi) => {
    current.value = payload;
  };
  return { autosave, current, counts, notices, keys, askRestore, scope, type, apply };
}

describe('question draft autosave', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('saves each minute only what changed, counts the draft once, and drops it when the content is blanked', async () => {
    const { client, calls } = fakeClient();
    const page = editor(client);
    await page.autosave.open(null, page.apply);
    await vi.advanceTimersByTimeAsync(60_000);
    page.type('一');
    await vi.advanceTimersByTimeAsync(59_999);
    expect(calls).toEqual(['get null']);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(60_000);
    page.type('一二');
    await vi.advanceTimersByTimeAsync(60_000);
    page.type('');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toEqual(['get null', 'save 一', 'saved', 'save 一二', 'saved', 'delete null']);
    expect(page.counts).toEqual([1, -1]);
    page.scope.stop();
    page.type('三');
    await vi.advanceTimersByTimeAsync(120_000);
    expect(calls).toHaveLength(6);
  });

  it('saves on Ctrl+S at once, and deletes the draft after the question is saved, behind a running save', async () => {
    const { client, calls, hold, release } = fakeClient();
    const page = editor(client);
    await page.autosave.open(null, page.apply);
    page.type('题干');
    hold();
    page.keys.dispatchEvent(new KeyboardEvent('keydown', { key: 'S', ctrlKey: true }));
    page.keys.dispatchEvent(new KeyboardEvent('keydown', { key: 's', altKey: true, ctrlKey: true }));
    const deleted = page.autosave.questionSaved();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(['get null', 'save 题干']);
    release();
    await deleted;
    expect(calls).toEqual(['get null', 'save 题干', 'saved', 'delete null']);
    expect(page.counts).toEqual([1, -1]);
    expect(page.notices).toEqual(['ok 草稿已保存']);
  });

  it('restores a stale draft and writes it again at the next minute, so that it takes the new base', async () => {
    const payload = draft({ questionId: QUESTION, baseContentVersion: 2, stem: richContentFromText('旧稿') });
    const { client, calls } = fakeClient(record(payload, true));
    const page = editor(client);
    await page.autosave.open(QUESTION, page.apply);
    expect(page.askRestore).toHaveBeenCalledWith(expect.objectContaining({ stale: true }));
    expect(page.current.value.stem.plainText).toBe('旧稿');
    expect(page.autosave.stale.value).toBe(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toEqual([`get ${QUESTION}`, 'save 旧稿', 'saved']);
    expect(page.counts).toEqual([]);
  });

  it.each([
    ['discarding deletes the draft and keeps the editor as opened', 'discard', null, '', [-1], []],
    ['closing the offer restores', null, null, '旧稿', [], []],
    [
      'a failed deletion restores instead of losing the draft',
      'discard',
      { code: 'DATABASE_ERROR', message: 'busy' },
      '旧稿',
      [],
      ['error 草稿删除失败。为避免覆盖数据，已恢复这份草稿。'],
    ],
  ] as const)('%s', async (_reason, choice, failDelete, stem, counts, notices) => {
    const { client } = fakeClient(record(draft({ stem: richContentFromText('旧稿') })));
    client.failDelete = failDelete;
    const page = editor(client, choice);
    await page.autosave.open(null, page.apply);
    expect(page.current.value.stem.plainText).toBe(stem);
    expect(page.counts).toEqual(counts);
    expect(page.notices).toEqual(notices);
  });

  it('never writes over a draft it could not read', async () => {
    const { client, calls } = fakeClient();
    client.failGet = { code: 'DRAFT_CORRUPTED', message: '草稿 JSON 无法读取：bad' };
    const page = editor(client);
    await page.autosave.open(null, page.apply);
    expect(page.autosave.readFailure.value).toBe('草稿 JSON 无法读取：bad');
    page.type('新内容');
    await vi.advanceTimersByTimeAsync(60_000);
    await page.autosave.saveNow();
    page.type('');
    await page.autosave.questionSaved();
    expect(calls).toEqual(['get null']);
  });
});
