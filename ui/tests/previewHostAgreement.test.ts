// The preview and the core answer the same drafts alike: kevrano-host (skipped until built) and
// the preview get the same bank, then the same duplicate checks and the same subject names.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { QuestionApi, QuestionDraftApi, QuestionDuplicateCheckApi } from '@/shared/api';
import { createPreviewBackend, type PreviewBackendApi } from '@/preview';

const hostPath = path.resolve(__dirname, '../../build/kevrano-host');
const built = existsSync(hostPath);

/** The host fed one command line at a time, each answer awaited. */
class Host {
  private child: ChildProcessWithoutNullStreams;
  private waiting: Array<(line: string) => void> = [];

  constructor(readonly home: string) {
    const env: NodeJS.ProcessEnv = { ...process.env, HOME: home };
    delete env.XDG_CONFIG_HOME;
    delete env.XDG_DATA_HOME;
    delete env.XDG_DOCUMENTS_DIR;
    this.child = spawn(hostPath, [], { env });
    createInterface({ input: this.child.stdout }).on('line', (line) => this.waiting.shift()?.(line));
  }

  async call<T>(cmd: string, args: object = {}): Promise<{ ok?: T; err?: { code: string; message: string } }> {
    const answer = new Promise<string>((resolve) => this.waiting.push(resolve));
    this.child.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
    return JSON.parse(await answer);
  }

  async stop(): Promise<void> {
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.stdin.end();
    await exited;
  }
}

const content = (plainText: string) => ({ schemaVersion: 1, html: `<p>${plainText}</p>`, plainText });

let host: Host;
let preview: PreviewBackendApi;
let place: { subjectId: string; chapterId: string };

// A draft in the preview's first chapter and the host's only one.
function drafts(stem: string, answer: string, type = 'fill_blank', options: string[] = []) {
  const draft = (subjectId: string, chapterId: string): QuestionDraftApi => ({
    id: null,
    questionId: null,
    type,
    stem: content(stem),
    options: options.map((text, position) => ({ id: randomUUID(), position, content: content(text) })),
    answer: content(answer),
    explanation: content(''),
    subjectId,
    chapterId,
    tagIds: [],
    resourceRefs: [],
    baseContentVersion: null,
  });
  return { host: draft(place.subjectId, place.chapterId), preview: draft('subject-education', 'chapter-edu-1') };
}

async function saveInBoth(stem: string, answer: string, type?: string, options?: string[]) {
  const both = drafts(stem, answer, type, options);
  const saved = await host.call<QuestionApi>('save_question', { draft: both.host });
  expect(saved.err).toBeUndefined();
  await preview.saveQuestion(both.preview);
}

const comparable = (check: QuestionDuplicateCheckApi) => ({
  status: check.status,
  stem: check.candidate?.stemPreview ?? null,
  percent: check.candidate?.similarityPercent ?? null,
  evaluated: check.evaluatedCandidateCount,
});

describe.skipIf(!built)('the preview against kevrano-host', () => {
  beforeAll(async () => {
    host = new Host(mkdtempSync(path.join(tmpdir(), 'kevrano-agreement-')));
    expect((await host.call('create_initial_subject', { name: '教育学' })).err).toBeUndefined();
    const start = await host.call<{ subjects: { id: string; chapters: { id: string }[] }[] }>('app_initialize');
    const subject = start.ok!.subjects[0];
    place = { subjectId: subject.id, chapterId: subject.chapters[0].id };
    preview = createPreviewBackend({ storage: null });
    // The host gets the preview's sample questions, oldest first, so both order them alike.
    const seed = (
      await preview.listQuestions({
        keyword: '',
        subjectId: null,
        chapterId: null,
        type: null,
        tagIds: [],
        tagMatchMode: 'all',
        usage: 'all',
        deleted: false,
        page: 1,
        pageSize: 10,
      })
    ).items.reverse();
    for (const question of seed) {
      const draft = { ...drafts('', '').host, type: question.type, stem: question.stem, answer: question.answer };
      draft.options = question.options.map((option) => ({ ...option, id: randomUUID() }));
      expect((await host.call('save_question', { draft })).err).toBeUndefined();
    }
    await saveInBoth('一二三四五六七八九十甲乙丙丁', 'A');
    await saveInBoth('甲乙', '丙');
  });

  afterAll(async () => {
    await host?.stop();
    if (host) rmSync(host.home, { recursive: true, force: true });
  });

  it.each([
    [
      'question 1 typed again',
      '教育的本质属性是什么? ',
      'ａ',
      'single_choice',
      ['有目的地培养人的社会活动', '传递知识的单向活动', '促进经济发展的活动', '个体自发成长的过程'],
    ],
    ['a near copy of question 4', '心理现象包括心理过程和____', '个性心理', 'fill_blank', []],
    ['one just below the threshold', '一二XY五六七八九十甲乙丙丁', 'A', 'fill_blank', []],
    ['the same characters across the part bounds', '甲', '乙丙', 'fill_blank', []],
    ['nothing alike', '光合作用的产物是什么', '氧气', 'fill_blank', []],
  ])('checks %s alike', async (_why, stem, answer, type, options) => {
    const both = drafts(stem, answer, type, options);
    const fromHost = await host.call<QuestionDuplicateCheckApi>('check_question_duplicate', { draft: both.host });
    expect(fromHost.err).toBeUndefined();
    expect(comparable(await preview.checkQuestionDuplicate(both.preview))).toEqual(comparable(fromHost.ok!));
  });

  it('refuses the same subject names', async () => {
    for (const name of ['', '学'.repeat(51), ' 教育学 ', 'ΟΣ', 'οσ', '高 一', '高一', 'ＡＢＣ', 'abc']) {
      const fromHost = await host.call('create_subject', { name });
      const fromPreview = await preview.createSubject(name).then(
        () => ({}),
        (error: { code: string; message: string }) => ({ code: error.code, message: error.message }),
      );
      expect(fromPreview, name).toEqual(fromHost.err ? { code: fromHost.err.code, message: fromHost.err.message } : {});
    }
  });
});
