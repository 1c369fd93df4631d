// The browser preview on a stored bank of 1,000 questions (about 1 MB). Each pair below is read
// off the summary's ratio: loading ≤ 1.5× parsing the same texts; one change ≤ 1.3× serialising
// the state and writing each key once; the single duplicate check ≤ 2× the bare Dice of 256
// precomputed pairs plus one length sort; the scan of a 500-question subject ≤ 2× 500 × 256
// precomputed comparisons.
import { bench, describe } from 'vitest';
import type { QuestionApi } from '@/shared/api';
import { createPreviewBackend } from '@/preview';
import { KEYS, seedState } from '@/preview/state';
import { bigramProfile, dicePercent, duplicateProfile, similaritySequence, textsOf } from '@/preview/similarity';
import { StorageDouble, newDraft, seededRandom } from '../tests/support/previewStorage';

// Long runs: the figures are ratios of two benches on a machine that others share.
const STEADY = { time: 2000, warmupTime: 500 };

const random = seededRandom(3);
// Text drawn from 600 common ideographs, so that distinct questions are seldom alike.
const sentence = (length: number) =>
  Array.from({ length }, () => String.fromCodePoint(0x4e00 + Math.floor(random() * 600))).join('');

function question(n: number, subjectId: string, chapterId: string, base: QuestionApi): QuestionApi {
  const text = (t: string) => ({ schemaVersion: 1, html: `<p>${t}</p>`, plainText: t });
  return {
    ...base,
    id: `bench-${n}`,
    subjectId,
    chapterId,
    stem: text(`第 ${n} 题：${sentence(60 + Math.floor(random() * 120))}？`),
    answer: text(sentence(8 + Math.floor(random() * 30))),
    explanation: text(sentence(40 + Math.floor(random() * 80))),
    updatedAt: base.updatedAt - n,
  };
}

function storedBank(count: number): StorageDouble {
  const state = seedState(Date.UTC(2026, 0, 1));
  const [model] = state.questions;
  const chapter = state.subjects[0].chapters[0];
  state.questions = Array.from({ length: count }, (_, n) => question(n, chapter.subjectId, chapter.id, model));
  const storage = new StorageDouble();
  for (const row of KEYS) {
    const value = state[row.field];
    if (value !== null) storage.setItem(row.key, typeof value === 'string' ? value : JSON.stringify(value));
  }
  return storage;
}

const storage = storedBank(1000);
// Every stored text but the data root, which is plain text.
const jsonTexts = KEYS.filter((row) => row.field !== 'dataRoot')
  .map((row) => storage.getItem(row.key))
  .filter((text): text is string => text !== null);

describe('loading a stored bank of 1,000 questions', () => {
  bench(
    'JSON.parse of the stored texts',
    () => {
      for (const text of jsonTexts) JSON.parse(text);
    },
    STEADY,
  );
  bench('createPreviewBackend', () => void createPreviewBackend({ storage }), STEADY);
});

describe('one change to a bank of 1,000 questions', () => {
  const parsed = KEYS.map((row) => {
    const text = storage.getItem(row.key);
    return row.field === 'dataRoot' ? text : JSON.parse(text ?? 'null');
  });
  const baselineStorage = storedBank(0);
  bench(
    'serialising the state and writing each key once',
    () => {
      KEYS.forEach((row, index) => baselineStorage.setItem(row.key, JSON.stringify(parsed[index])));
    },
    STEADY,
  );
  const backend = createPreviewBackend({ storage: storedBank(1000) });
  let n = 0;
  bench(
    'createTag',
    async () => {
      n += 1;
      await backend.createTag(`标签 ${n}`);
    },
    STEADY,
  );
});

describe('checkQuestionDuplicate against 1,000 questions', () => {
  const backend = createPreviewBackend({ storage });
  const draft = newDraft({ stem: { schemaVersion: 1, html: '', plainText: `下列说法中${sentence(100)}` } });
  const bank = storedBank(1000);
  const questions = JSON.parse(bank.getItem('kevrano-preview-questions')!) as QuestionApi[];
  const own = duplicateProfile(textsOf(draft));
  const profiles = questions.slice(0, 256).map((q) => bigramProfile(similaritySequence(textsOf(q))));
  const lengths = questions.map((q) => duplicateProfile(textsOf(q)).length);
  bench(
    'the bare Dice of 256 precomputed pairs plus one length sort',
    () => {
      [...lengths].sort((a, b) => Math.abs(a - own.length) - Math.abs(b - own.length));
      for (const profile of profiles) dicePercent(own.bigrams, profile);
    },
    STEADY,
  );
  void backend.checkQuestionDuplicate(draft);
  bench('checkQuestionDuplicate', async () => void (await backend.checkQuestionDuplicate(draft)), STEADY);
});

describe('scanning a 500-question subject', () => {
  const bank = storedBank(500);
  const backend = createPreviewBackend({ storage: bank });
  const questions = JSON.parse(bank.getItem('kevrano-preview-questions')!) as QuestionApi[];
  const profiles = questions.map((q) => bigramProfile(similaritySequence(textsOf(q))));
  bench(
    '500 × 256 precomputed comparisons',
    () => {
      for (const profile of profiles) for (let k = 0; k < 256; k += 1) dicePercent(profile, profiles[k]);
    },
    STEADY,
  );
  bench(
    'scanQuestionDuplicates',
    async () => {
      await backend.scanQuestionDuplicates({ subjectId: 'subject-education' });
    },
    STEADY,
  );
});
