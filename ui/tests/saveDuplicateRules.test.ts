import { describe, expect, it } from 'vitest';
import type { QuestionDraftApi, QuestionDuplicateCandidateApi, QuestionDuplicateCheckApi } from '@/shared/api';
import {
  draftForChoice,
  duplicateChoicesFor,
  duplicatePromptOf,
  type DuplicateChoice,
} from '@/views/questions/saveDuplicateRules';

const candidate: QuestionDuplicateCandidateApi = {
  id: 'stored',
  type: 'short_answer',
  stemPreview: '函数的定义域是什么',
  subjectName: '数学',
  chapterName: '第一章',
  similarityPercent: 91,
  contentVersion: 7,
};

const check = (status: QuestionDuplicateCheckApi['status'], found: QuestionDuplicateCandidateApi | null) => ({
  status,
  candidate: found,
  evaluatedCandidateCount: found ? 1 : 0,
  suspectedThresholdPercent: 82,
  similarityMethod: 'nfkc_char_bigram_dice_v1',
});

const draft = { id: null, questionId: null, baseContentVersion: null } as unknown as QuestionDraftApi;
const edited = { id: null, questionId: 'editing', baseContentVersion: 3 } as unknown as QuestionDraftApi;

describe('duplicatePromptOf', () => {
  it.each([
    ['nothing found', check('none', null), null],
    ['a nearest question below the threshold is no duplicate', check('none', candidate), null],
    ['a status without a candidate has nothing to offer', check('suspected', null), null],
    [
      'exact',
      check('exact', candidate),
      ['发现完全重复题目', '系统根据题干、选项和答案判断为完全重复，请决定如何处理。', '完全重复'],
    ],
    [
      'suspected shows the similarity',
      check('suspected', candidate),
      ['发现疑似重复题目', '系统根据题干、选项和答案判断为疑似重复，请决定如何处理。', '相似度 91%'],
    ],
  ])('%s', (_reason, answer, expected) => {
    const prompt = duplicatePromptOf(answer as QuestionDuplicateCheckApi);
    expect(prompt && [prompt.title, prompt.message, prompt.candidateTag]).toEqual(expected);
  });

  it('names the candidate with its place in the bank', () => {
    expect(duplicatePromptOf(check('exact', candidate))?.candidateText).toBe('函数的定义域是什么（数学 / 第一章）');
  });
});

describe('draftForChoice', () => {
  it.each<[string, DuplicateChoice | null, Partial<QuestionDraftApi> | null]>([
    ['skip saves nothing', 'skip', null],
    ['closing the prompt saves nothing', null, null],
    ['keep saves the draft as it is', 'keep', { questionId: null, baseContentVersion: null }],
    [
      'overwrite edits the candidate at the version the check saw',
      'overwrite',
      { questionId: 'stored', baseContentVersion: 7 },
    ],
  ])('%s', (_reason, choice, expected) => {
    const result = draftForChoice(draft, choice, candidate);
    expect(result && { questionId: result.questionId, baseContentVersion: result.baseContentVersion }).toEqual(
      expected,
    );
  });
});

describe('editing a question', () => {
  it('offers no overwrite: the edited question is the original, another one must not take its edits', () => {
    expect(duplicateChoicesFor(edited).map((choice) => choice.key)).toEqual(['skip', 'keep']);
    expect(duplicateChoicesFor(draft).map((choice) => choice.key)).toEqual(['skip', 'overwrite', 'keep']);
    expect(draftForChoice(edited, 'overwrite', candidate)).toBeNull();
    expect(draftForChoice(edited, 'keep', candidate)).toMatchObject({ questionId: 'editing', baseContentVersion: 3 });
  });
});
