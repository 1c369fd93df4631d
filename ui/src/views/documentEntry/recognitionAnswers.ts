// The question types by the labels teachers write for them, and what an answer's text says:
// choice labels, or a true/false value.
import { WHITE_SPACE_CLASS, trimWhiteSpace } from '@/shared/text';
import { WS } from './recognitionMarkers';

export type QuestionTypeCode = 'single_choice' | 'multiple_choice' | 'fill_blank' | 'true_false' | 'short_answer';

export const QUESTION_TYPE_NAMES: Readonly<Record<QuestionTypeCode, string>> = {
  single_choice: '单选题',
  multiple_choice: '多选题',
  fill_blank: '填空题',
  true_false: '判断题',
  short_answer: '简答题',
};

const TYPE_LABELS: ReadonlyMap<string, QuestionTypeCode> = new Map(
  (
    [
      ['single_choice', ['单选题', '单项选择题', '单选']],
      ['multiple_choice', ['多选题', '多项选择题', '多选']],
      ['fill_blank', ['填空题', '填空']],
      ['true_false', ['判断题', '判断', '正误题', '是非题']],
      [
        'short_answer',
        ['简答题', '问答题', '简答', '综合应用题', '综合题', '应用题', '案例分析题', '案例题', '案例分析'],
      ],
    ] as const
  ).flatMap(([code, labels]) => labels.map((label) => [label, code] as const)),
);

const ALL_WHITE_SPACE = new RegExp(`${WS}+`, 'gu');
const LABEL_SEPARATORS = new RegExp(`[${WHITE_SPACE_CLASS},，、;；/|]+`, 'gu');
const LOOKS_LIKE_LABELS = new RegExp(`^[A-H](?:[${WHITE_SPACE_CLASS},，、;；/|]*[A-H])*$`, 'u');

export function typeOfLabel(label: string): QuestionTypeCode | null {
  return TYPE_LABELS.get(label.normalize('NFKC').replace(ALL_WHITE_SPACE, '')) ?? null;
}

function answerKey(answer: string): string {
  return trimWhiteSpace(answer.normalize('NFKC').toUpperCase());
}

/** The answer's distinct choice labels when every one names an option with content, else none. */
export function choiceLabels(answer: string, labels: ReadonlySet<string>): string[] {
  const rest = answerKey(answer).replace(LABEL_SEPARATORS, '');
  if (rest === '' || !/^[A-H]+$/.test(rest)) return [];
  const distinct = [...new Set(rest)];
  return distinct.every((letter) => labels.has(letter)) ? distinct : [];
}

export function looksLikeChoiceLabels(answer: string): boolean {
  return LOOKS_LIKE_LABELS.test(answerKey(answer));
}

const TRUE_WORDS = new Set(['A', 'T', 'TRUE', '正确', '对', '是', '√']);
const FALSE_WORDS = new Set(['B', 'F', 'FALSE', '错误', '错', '否', '×']);
export const TRUE_FALSE_ANSWERS = new Set(['正确', '错误', '对', '错', '√', '×', 'T', 'F']);

export function trueFalseValue(answer: string): 'A' | 'B' | null {
  const key = answer.normalize('NFKC').replace(ALL_WHITE_SPACE, '').toUpperCase();
  return TRUE_WORDS.has(key) ? 'A' : FALSE_WORDS.has(key) ? 'B' : null;
}

export const FILL_BLANK_STEM = new RegExp(`_{2,}|（${WS}*）|\\(${WS}*\\)|填空`, 'u');
export const CHOICE_LIKE: ReadonlySet<QuestionTypeCode> = new Set(['single_choice', 'multiple_choice', 'true_false']);
export const isChoice = (type: QuestionTypeCode | null) => type === 'single_choice' || type === 'multiple_choice';
