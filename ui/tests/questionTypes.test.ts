import { describe, expect, it } from 'vitest';
import type { QuestionTypeApi } from '@/shared/api';
import {
  behaviorLabel,
  behaviorLocked,
  emptyQuestionTypeForm,
  enabledRequest,
  moveOrderItems,
  questionTypeForm,
  saveRequest,
  splitTypeList,
  usageText,
} from '@/views/questionTypes/questionTypeRules';
import {
  FALLBACK_QUESTION_TYPES,
  enabledQuestionTypes,
  findQuestionType,
  findQuestionTypeByName,
  isChoiceQuestionType,
  questionTypeBehavior,
  questionTypeKey,
  questionTypeName,
  sortQuestionTypes,
} from '@/views/questionTypes/questionTypeTable';

function type(code: string, overrides: Partial<QuestionTypeApi> = {}): QuestionTypeApi {
  return {
    code,
    name: code,
    behavior: 'open_response',
    aliases: [],
    defaultOptions: [],
    isBuiltin: false,
    isEnabled: true,
    sortOrder: 10,
    questionCount: 0,
    paperItemCount: 0,
    createdAt: 1,
    updatedAt: 1,
    ...overrides,
  };
}

describe('splitTypeList', () => {
  it.each([
    ['commas of both widths, and a repeat on the next line', '正误题，是非题\n正误题', ['正误题', '是非题']],
    ['runs of separators and blank lines', 'A,,、\n\nB ,  C', ['A', 'B', 'C']],
    ['pieces are trimmed', '  判断 \n  是非题  ', ['判断', '是非题']],
    ['only exact repeats are dropped', '是非题\n是 非题', ['是非题', '是 非题']],
    ['an empty text', '', []],
    ['separators only', ' ,，、\n ', []],
  ])('%s', (_name, text, expected) => {
    expect(splitTypeList(text)).toEqual(expected);
  });
});

describe('saveRequest', () => {
  const form = (overrides: Partial<ReturnType<typeof emptyQuestionTypeForm>> = {}) => ({
    ...emptyQuestionTypeForm(),
    ...overrides,
  });

  it.each([
    ['an empty name', form()],
    ['a name of spaces only', form({ name: '   ' })],
  ])('warns and sends nothing for %s', (_name, filled) => {
    expect(saveRequest(filled, null)).toEqual({ warning: '请填写题型名称' });
  });

  it('builds a new type from the form', () => {
    expect(
      saveRequest(form({ name: ' 名词解释题 ', behavior: 'fill_blank', aliasesText: '名词解释，术语解释' }), null),
    ).toEqual({
      request: {
        code: null,
        name: '名词解释题',
        behavior: 'fill_blank',
        aliases: ['名词解释', '术语解释'],
        defaultOptions: [],
        isEnabled: true,
      },
    });
  });

  it.each([
    ['drops options typed for a fill-in type', 'fill_blank', []],
    ['drops options typed for an open type', 'open_response', []],
    ['keeps options of a single-choice type', 'single_choice', ['正确', '错误']],
    ['keeps options of a multiple-choice type', 'multiple_choice', ['正确', '错误']],
  ])('%s', (_name, behavior, options) => {
    const outcome = saveRequest(form({ name: '判断题', behavior, defaultOptionsText: '正确\n错误' }), 'true_false');
    expect(outcome).toMatchObject({ request: { code: 'true_false', defaultOptions: options } });
  });

  it('keeps the option text in the form while the behaviour has no options', () => {
    const filled = form({ name: '判断题', behavior: 'fill_blank', defaultOptionsText: '正确\n错误' });
    saveRequest(filled, null);
    filled.behavior = 'single_choice';
    expect(saveRequest(filled, null)).toMatchObject({ request: { defaultOptions: ['正确', '错误'] } });
  });
});

describe('forms and requests from a stored type', () => {
  const trueFalse = type('true_false', {
    name: '判断题',
    behavior: 'single_choice',
    aliases: ['判断', '是非题'],
    defaultOptions: ['正确', '错误'],
    isBuiltin: true,
    isEnabled: false,
  });

  it('fills the dialog with lines', () => {
    expect(questionTypeForm(trueFalse)).toEqual({
      name: '判断题',
      behavior: 'single_choice',
      aliasesText: '判断\n是非题',
      defaultOptionsText: '正确\n错误',
      isEnabled: false,
    });
  });

  it('starts a new type as an enabled open type', () => {
    expect(emptyQuestionTypeForm()).toEqual({
      name: '',
      behavior: 'open_response',
      aliasesText: '',
      defaultOptionsText: '',
      isEnabled: true,
    });
  });

  it('switches only the enabled state', () => {
    expect(enabledRequest(trueFalse, true)).toEqual({
      code: 'true_false',
      name: '判断题',
      behavior: 'single_choice',
      aliases: ['判断', '是非题'],
      defaultOptions: ['正确', '错误'],
      isEnabled: true,
    });
  });

  it.each([
    ['adding a type', null, false],
    ['a built-in type', type('fill_blank', { isBuiltin: true }), true],
    ['a custom type with questions', type('custom_a', { questionCount: 1 }), true],
    ['a custom type used only in papers', type('custom_a', { paperItemCount: 2 }), true],
    ['an unused custom type', type('custom_a'), false],
  ])('locks the behaviour for %s: %s', (_name, edited, locked) => {
    expect(behaviorLocked(edited)).toBe(locked);
  });

  it('describes usage', () => {
    expect(usageText(type('x', { questionCount: 3, paperItemCount: 12 }))).toBe('3 道题 · 12 个试卷快照');
  });

  it.each([
    ['single_choice', '单选结构'],
    ['multiple_choice', '多选结构'],
    ['fill_blank', '填写答案结构'],
    ['open_response', '开放作答结构'],
    ['essay', 'essay'],
  ])('labels %s as %s', (behavior, label) => {
    expect(behaviorLabel(behavior)).toBe(label);
  });
});

describe('moveOrderItems', () => {
  const list = [type('a', { sortOrder: 5 }), type('b', { sortOrder: 7 }), type('c', { sortOrder: 100 })];
  const ids = (items: ReturnType<typeof moveOrderItems>) =>
    items?.map((item) => `${item.id}:${item.sortOrder}`) ?? null;

  it.each([
    ['the middle one up', 1, -1, ['b:10', 'a:20', 'c:30']],
    ['the first one down', 0, 1, ['b:10', 'a:20', 'c:30']],
    ['the middle one down', 1, 1, ['a:10', 'c:20', 'b:30']],
    ['the first one up', 0, -1, null],
    ['the last one down', 2, 1, null],
  ])('moves %s', (_name, index, step, expected) => {
    expect(ids(moveOrderItems(list, index, step))).toEqual(expected);
  });
});

describe('question-type table helper', () => {
  it('falls back on the built-in types', () => {
    expect(FALLBACK_QUESTION_TYPES.map((t) => [t.code, t.name, t.behavior, t.sortOrder, t.defaultOptions])).toEqual([
      ['single_choice', '单选题', 'single_choice', 10, []],
      ['multiple_choice', '多选题', 'multiple_choice', 20, []],
      ['fill_blank', '填空题', 'fill_blank', 30, []],
      ['true_false', '判断题', 'single_choice', 40, ['正确', '错误']],
      ['short_answer', '简答题', 'open_response', 50, []],
    ]);
    expect(enabledQuestionTypes([]).map((t) => t.code)).toEqual([
      'single_choice',
      'multiple_choice',
      'fill_blank',
      'true_false',
      'short_answer',
    ]);
    expect(sortQuestionTypes(undefined)).toHaveLength(5);
  });

  it('orders by sortOrder, then code, and leaves disabled types out of the enabled list', () => {
    const types = [
      type('zeta', { sortOrder: 5 }),
      type('beta', { sortOrder: 5, isEnabled: false }),
      type('alpha', { sortOrder: -1 }),
    ];
    expect(sortQuestionTypes(types).map((t) => t.code)).toEqual(['alpha', 'beta', 'zeta']);
    expect(enabledQuestionTypes(types).map((t) => t.code)).toEqual(['alpha', 'zeta']);
  });

  it.each([
    [
      'a listed code',
      'custom_x',
      [type('custom_x', { name: '计算题', behavior: 'fill_blank' })],
      '计算题',
      'fill_blank',
    ],
    ['a built-in code with an empty list', 'true_false', [], '判断题', 'single_choice'],
    ['an unknown code with an empty list', 'essay', [], 'essay', 'open_response'],
    ['a built-in code missing from a list', 'short_answer', [type('custom_x')], '简答题', 'open_response'],
  ])('names and behaviours for %s', (_name, code, types, name, behavior) => {
    expect(questionTypeName(code, types)).toBe(name);
    expect(questionTypeBehavior(code, types)).toBe(behavior);
  });

  it.each([
    ['true_false', true],
    ['multiple_choice', true],
    ['fill_blank', false],
    ['unknown', false],
  ])('%s is a choice type: %s', (code, choice) => {
    expect(isChoiceQuestionType(code, [])).toBe(choice);
  });

  it.each([
    [' 判 断 题 ', '判断题'],
    ['ＡＢＣ Question', 'abcquestion'],
    ['Ｔｒｕｅ\u3000ｆａｌｓｅ', 'truefalse'],
  ])('keys %s as %s', (text, key) => {
    expect(questionTypeKey(text)).toBe(key);
  });

  it.each([
    ['the name with spaces', ' 判 断 题 ', 'true_false'],
    ['an alias typed with spaces', '是 非 题', 'true_false'],
    ['an alias in full width', 'Ｔ/Ｆ', 'true_false'],
    ['an alias with other case', 'T/F', 'true_false'],
    ['an unknown text', '作文题', undefined],
  ])('finds a type by %s', (_name, text, code) => {
    const types = [
      type('true_false', { name: '判断题', aliases: ['是非题', 't/f'] }),
      type('short_answer', { name: '简答题' }),
    ];
    expect(findQuestionTypeByName(text, types)?.code).toBe(code);
  });

  it('finds a type by code, or nothing', () => {
    const types = [type('a', { name: 'A' })];
    expect(findQuestionType('a', types)?.name).toBe('A');
    expect(findQuestionType('b', types)).toBeUndefined();
  });
});
