import { describe, expect, it } from 'vitest';
import type { DocxFormulaOccurrenceApi, DocxImageOccurrenceApi, QuestionTypeApi } from '@/shared/api';
import { wordImportResult } from './support/wordImportFixtures';
import { FALLBACK_QUESTION_TYPES } from '@/views/questionTypes/questionTypeTable';
import { buildImportLines, formulaToken, type ImportLine } from '@/views/wordImport/importLines';
import {
  parseQuestionNumber,
  parseSectionHeading,
  recognizeImportQuestions,
} from '@/views/wordImport/importRecognition';

const FORMULA_ID = '11111111-2222-4333-8444-555555555555';
const OTHER_FORMULA_ID = '11111111-2222-4333-8444-666666666666';

function image(
  paragraphIndex: number,
  textCharOffset: number,
  nodeId = `img-${paragraphIndex}-${textCharOffset}`,
): DocxImageOccurrenceApi {
  return {
    nodeId,
    resourceId: `res-${nodeId}`,
    paragraphIndex,
    textCharOffset,
    originalFilename: null,
    mimeType: 'image/png',
    byteSize: 10,
    widthPx: 1,
    heightPx: 1,
    displayWidthPx: null,
    displayHeightPx: null,
  };
}

function formula(paragraphIndex: number, textCharOffset: number, nodeId = FORMULA_ID): DocxFormulaOccurrenceApi {
  return {
    nodeId,
    paragraphIndex,
    textCharOffset,
    latex: 'x^{2}',
    sourceKind: 'word_omml',
    productVersion: 0,
    productSubversion: 0,
  };
}

const importResult = wordImportResult;

const linesOf = (texts: string[]): ImportLine[] => buildImportLines(importResult(texts));
const textsOf = (lines: ImportLine[]): string[] => lines.map((line) => line.text);
const recognize = (texts: string[], types: readonly QuestionTypeApi[] = []) =>
  recognizeImportQuestions(linesOf(texts), types);

describe('buildImportLines', () => {
  it.each([
    ['a formula at a U+FFFC keeps the text length', 'a\uFFFCb', 1, `a${formulaToken(FORMULA_ID)}b`],
    ['a formula elsewhere is inserted before its character', 'ab', 1, `a${formulaToken(FORMULA_ID)}b`],
    ['a formula past the end is appended', 'ab', 9, `ab${formulaToken(FORMULA_ID)}`],
  ])('%s', (_name, text, offset, expected) => {
    const [line] = buildImportLines(importResult([text], { formulas: [formula(0, offset)] }));
    expect(line.text).toBe(expected);
  });

  it('puts several formulas in from the largest offset down and keeps their order', () => {
    const [line] = buildImportLines(
      importResult(['\uFFFC+\uFFFC'], { formulas: [formula(0, 0), formula(0, 2, OTHER_FORMULA_ID)] }),
    );
    expect(line.text).toBe(`${formulaToken(FORMULA_ID)}+${formulaToken(OTHER_FORMULA_ID)}`);
  });

  it('maps image offsets into the trimmed line text after formula tokens', () => {
    const [line] = buildImportLines(
      importResult(['  A.\uFFFC B.x'], { formulas: [formula(0, 4)], images: [image(0, 8)] }),
    );
    expect(line.text.startsWith('A.')).toBe(true);
    expect(line.text.slice(line.imagePositions[0])).toBe('x');
  });

  it('drops empty paragraphs, keeps picture-only ones and turns tables into one line', () => {
    const lines = buildImportLines(
      importResult(['题干', '', '', 'c1', 'c2', '尾'], {
        images: [image(1, 0)],
        tables: [
          { tableIndex: 0, rows: [[{ paragraphIndices: [3] }, { paragraphIndices: [4] }]] },
          { tableIndex: 1, rows: [] },
        ],
      }),
    );
    expect(lines.map((line) => [line.paragraphIndex, line.text, line.images.length, line.tables.length])).toEqual([
      [0, '题干', 0, 0],
      [1, '', 1, 0],
      [3, '', 0, 1],
      [5, '尾', 0, 0],
    ]);
    expect(lines[2].tables[0][0].map((cell) => textsOf(cell))).toEqual([['c1'], ['c2']]);
  });
});

describe('section headings and numbers', () => {
  it.each([
    ['一、选择题（共10题）', { section: 'choice', unknownTypeName: null, expectedCount: 10 }],
    ['三、计算题', { section: 'short_answer', unknownTypeName: '计算题', expectedCount: null }],
    ['第二部分 填空题 每题2分', { section: 'fill_blank', unknownTypeName: null, expectedCount: null }],
    ['四．判断题 共 5 个小题', { section: 'true_false', unknownTypeName: null, expectedCount: 5 }],
    ['五、综合应用题（2道综合题）', { section: 'application', unknownTypeName: null, expectedCount: 2 }],
    ['一、基础知识', null],
    ['选择题', null],
  ])('%s', (text, expected) => {
    const heading = parseSectionHeading(text, FALLBACK_QUESTION_TYPES);
    expect(
      heading && {
        section: heading.section,
        unknownTypeName: heading.unknownTypeName,
        expectedCount: heading.expectedCount,
      },
    ).toEqual(expected);
  });

  it('gives a custom type named in a heading as the explicit type', () => {
    const custom = {
      ...FALLBACK_QUESTION_TYPES[0],
      code: 'calc',
      name: '计算题',
      behavior: 'fill_blank',
      isBuiltin: false,
      sortOrder: 99,
    };
    const heading = parseSectionHeading('三、计算题', [...FALLBACK_QUESTION_TYPES, custom]);
    expect(heading).toMatchObject({ section: 'fill_blank', explicitType: 'calc', unknownTypeName: null });
  });

  it.each([
    ['1.5 kg', null],
    ['第十二题：求值', 12],
    ['0. 引言', 0],
    ['12、题目', 12],
    ['第一百二十三题', 123],
    ['第二十题.', 20],
    ['第0题', null],
    ['12345. 太长', null],
  ])('%s', (text, expected) => {
    expect(parseQuestionNumber(text)?.number ?? null).toBe(expected);
  });
});

describe('recognizeImportQuestions', () => {
  it('reads a choice section with options, the compact answer part and the explanation part', () => {
    const questions = recognize([
      '一、选择题（共2题）',
      '1. 下列哪个是偶数',
      'A. 3 B. 4 C. 5 D. 6',
      '2. 下列哪些是质数',
      'A、2',
      'B、3',
      '  C、4',
      '参考答案：',
      '1.B 2、A C',
      '解析',
      '1. 4 能被 2 整除。',
    ]);
    expect(
      questions.map((q) => [
        q.sourceNumber,
        q.type,
        textsOf(q.stemLines),
        q.options.map(textsOf),
        textsOf(q.answerLines),
        textsOf(q.explanationLines),
      ]),
    ).toEqual([
      [1, 'single_choice', ['下列哪个是偶数'], [['3'], ['4'], ['5'], ['6']], ['B'], ['4 能被 2 整除。']],
      [2, 'multiple_choice', ['下列哪些是质数'], [['2'], ['3'], ['4']], ['AC'], []],
    ]);
  });

  it('finds no option at an A that follows a letter', () => {
    const [question] = recognize(['1. 选出 BA. 不是选项', 'A. 是 B. 否']);
    expect(textsOf(question.stemLines)).toEqual(['选出 BA. 不是选项']);
    expect(question.options.map(textsOf)).toEqual([['是'], ['否']]);
  });

  it("lets a block's own answer label win over the answer part", () => {
    const [question] = recognize(['1. 1+1=?', '答案：2', '参考答案', '1. 3']);
    expect(textsOf(question.answerLines)).toEqual(['2']);
  });

  it('reads labelled and continued answers and skips an answer line that repeats its question', () => {
    const questions = recognize([
      '二、简答题',
      '1. 说明光合作用的意义',
      '2. 简述细胞结构',
      '参考答案',
      '1. 说明光合作用的意义',
      '答：提供氧气',
      '和有机物',
      '2. 细胞膜、细胞质、细胞核',
    ]);
    expect(questions.map((q) => [q.type, textsOf(q.answerLines)])).toEqual([
      ['short_answer', ['提供氧气', '和有机物']],
      ['short_answer', ['细胞膜、细胞质、细胞核']],
    ]);
  });

  it.each([['（未填写）'], ['(未填写)。'], ['（ 未填写 ）.']])('an answer that reads %s counts as none', (answer) => {
    const [question] = recognize(['1. 题干', `答案：${answer}`]);
    expect(question.answerLines).toEqual([]);
  });

  it('makes the lines of a section of one unnumbered question into question 1', () => {
    const questions = recognize(['说明：前言不算', '一、简答题（共1题）', '注意：本题 10 分', '论述题干', '第二行']);
    expect(questions.map((q) => [q.sourceNumber, textsOf(q.stemLines)])).toEqual([[1, ['论述题干', '第二行']]]);
  });

  it('makes the lines before question 2 into question 1 when the section expects two or more', () => {
    const questions = recognize(['一、填空题（共3题）', '首题没有编号 ____', '2. 第二题 ____', '3. 第三题 ____']);
    expect(questions.map((q) => [q.sourceNumber, q.type, textsOf(q.stemLines)])).toEqual([
      [1, 'fill_blank', ['首题没有编号 ____']],
      [2, 'fill_blank', ['第二题 ____']],
      [3, 'fill_blank', ['第三题 ____']],
    ]);
  });

  it('drops lines before the first heading that belong to no numbered question', () => {
    const questions = recognize(['试卷标题', '一、判断题', '1. 地球是圆的', '答案：对']);
    expect(questions.map((q) => [q.sourceNumber, q.type, textsOf(q.stemLines)])).toEqual([
      [1, 'true_false', ['地球是圆的']],
    ]);
  });

  it('keeps the unknown type name of a heading and suggests a behaviour', () => {
    const questions = recognize(['三、计算题', '1. 求 1+1', '答案：2', '四、作图题', '1. 选一个', 'A. 甲 B. 乙']);
    expect(questions.map((q) => [q.type, q.unknownTypeName, q.suggestedBehavior])).toEqual([
      ['short_answer', '计算题', 'open_response'],
      ['short_answer', '作图题', 'open_response'],
    ]);
  });

  it.each([
    [['1. 地球是圆的', '答案：√'], 'true_false'],
    [['1. 中国的首都是____', '答案：北京'], 'fill_blank'],
    [['1. 选一个', 'A. 甲', 'B. 乙', '答案：A'], 'single_choice'],
    [['1. 论述', '答案：很多'], 'short_answer'],
  ])('infers the type of %j without a section', (texts, type) => {
    expect(recognize(texts)[0].type).toBe(type);
  });

  it('gives a choice question whose options are only pictures four placeholder options', () => {
    const lines = buildImportLines(importResult(['一、选择题', '1. 看图选择', ''], { images: [image(2, 0)] }));
    const [question] = recognizeImportQuestions(lines, []);
    expect(question.options.map(textsOf)).toEqual([
      ['见题干图片中的 A 项'],
      ['见题干图片中的 B 项'],
      ['见题干图片中的 C 项'],
      ['见题干图片中的 D 项'],
    ]);
  });

  it('puts an image into the option in whose text it stands, and one before the first marker into the stem', () => {
    const lines = buildImportLines(
      importResult(['1. 选图', '看 A. 甲 B. 乙'], {
        images: [image(1, 1, 'stem-img'), image(1, 6, 'a-img'), image(1, 9, 'b-img')],
      }),
    );
    const [question] = recognizeImportQuestions(lines, []);
    expect(question.stemLines.flatMap((line) => line.images.map((img) => img.nodeId))).toEqual(['stem-img']);
    expect(question.options.map((option) => option.flatMap((line) => line.images.map((img) => img.nodeId)))).toEqual([
      ['a-img'],
      ['b-img'],
    ]);
  });
});
