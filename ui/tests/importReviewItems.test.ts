import { describe, expect, it } from 'vitest';
import type { ExcelImportRowApi, QuestionTypeApi, SubjectApi, TagApi } from '@/shared/api';
import { wordImportResult } from './support/wordImportFixtures';
import { FALLBACK_QUESTION_TYPES } from '@/views/questionTypes/questionTypeTable';
import { formulaToken, type ImportLine } from '@/views/wordImport/importLines';
import { excelLogLines, wordLogLines } from '@/views/wordImport/importLog';
import {
  checkItem,
  CHOICE_OPTIONS_MESSAGE,
  CLASSIFICATION_MESSAGE,
  formulaRefusedMessage,
} from '@/views/wordImport/itemChecks';
import {
  buildExcelReviewItems,
  buildImportRichContent,
  buildWordReviewItems,
  formulaIndex,
  mapExcelRow,
  normalizeExcelAnswer,
  plainRichContent,
  reviewDefaults,
  type ReviewResourceRef,
} from '@/views/wordImport/reviewItems';

const FORMULA_ID = '11111111-2222-4333-8444-555555555555';
const line = (text: string, extra: Partial<ImportLine> = {}): ImportLine => ({
  paragraphIndex: 0,
  text,
  images: [],
  imagePositions: [],
  tables: [],
  ...extra,
});
const picture = (nodeId: string, originalFilename: string | null = null) => ({
  nodeId,
  resourceId: `res-${nodeId}`,
  paragraphIndex: 0,
  textCharOffset: 0,
  originalFilename,
  mimeType: 'image/png',
  byteSize: 1,
  widthPx: 1,
  heightPx: 1,
  displayWidthPx: null,
  displayHeightPx: null,
});
const formulas = formulaIndex([
  {
    nodeId: FORMULA_ID,
    paragraphIndex: 0,
    textCharOffset: 0,
    latex: 'a<b',
    sourceKind: 'word_omml',
    productVersion: 0,
    productSubversion: 0,
  },
]);

const subjects: SubjectApi[] = [
  {
    id: 's1',
    name: '数学',
    sortOrder: 1,
    questionCount: 0,
    lastAccessedAt: null,
    chapters: [
      { id: 'c1', subjectId: 's1', name: '函数', sortOrder: 1, questionCount: 0, lastAccessedAt: null },
      { id: 'c2', subjectId: 's1', name: '几何', sortOrder: 2, questionCount: 0, lastAccessedAt: null },
    ],
  },
  {
    id: 's2',
    name: 'Physics',
    sortOrder: 2,
    questionCount: 0,
    lastAccessedAt: null,
    chapters: [{ id: 'c3', subjectId: 's2', name: '力学', sortOrder: 1, questionCount: 0, lastAccessedAt: null }],
  },
];
const tags: TagApi[] = [{ id: 't1', name: 'Easy', questionCount: 0, createdAt: 0, updatedAt: 0 }];
const defaults = reviewDefaults(subjects, 's1', 'c2');

describe('buildImportRichContent', () => {
  it.each([
    ['escapes text', [line(`x<y & "q" 'a'`)], `<p>x&lt;y &amp; &quot;q&quot; &#39;a&#39;</p>`, `x<y & "q" 'a'`],
    [
      'turns a formula token into a math node',
      [line(`f ${formulaToken(FORMULA_ID)}`)],
      `<p>f <span class="math-node" data-latex="a&lt;b" data-node-id="${FORMULA_ID}">a&lt;b</span></p>`,
      'f \\(a<b\\)',
    ],
    [
      'shows an unknown formula and a left-over U+FFFC as [公式]',
      [line(`${formulaToken('99999999-2222-4333-8444-555555555555')}\uFFFC`)],
      '<p>[公式][公式]</p>',
      '[公式][公式]',
    ],
    [
      'places images after the text with their alt text, at the size Word showed them',
      [
        line('图', {
          images: [picture('n1', ' a.png '), { ...picture('n2'), displayWidthPx: 151, displayHeightPx: 113 }],
          imagePositions: [0, 1],
        }),
      ],
      '<p>图<img data-resource-id="res-n1" data-node-id="n1" alt="a.png"><img data-resource-id="res-n2" data-node-id="n2" alt="Word 图片" width="151" height="113"></p>',
      '图 [图片] [图片]',
    ],
    [
      'renders a table with an empty cell',
      [
        line('', {
          tables: [
            [
              [[line('a')], []],
              [[line('b'), line('c')], [line('d')]],
            ],
          ],
        }),
      ],
      '<table><tbody><tr><td><p>a</p></td><td><p><br></p></td></tr><tr><td><p>b</p><p>c</p></td><td><p>d</p></td></tr></tbody></table>',
      '[表格]\na | \nb c | d',
    ],
  ])('%s', (_name, lines, html, plainText) => {
    expect(buildImportRichContent(lines, formulas, [], 'stem')).toEqual({ schemaVersion: 1, html, plainText });
  });

  it('collects the images of nested table cells with the slot and option', () => {
    const refs: ReviewResourceRef[] = [];
    const cell = [line('', { images: [picture('deep')], imagePositions: [0] })];
    buildImportRichContent([line('', { tables: [[[cell]]] })], formulas, refs, 'option', 'opt-1');
    expect(refs).toEqual([{ nodeId: 'deep', resourceId: 'res-deep', contentSlot: 'option', optionId: 'opt-1' }]);
  });

  it('writes page text as one paragraph per line', () => {
    expect(plainRichContent('a\n\n<b>')).toEqual({
      schemaVersion: 1,
      html: '<p>a</p><p><br></p><p>&lt;b&gt;</p>',
      plainText: 'a\n\n<b>',
    });
  });
});

const wordResult = (texts: string[]) => wordImportResult(texts);

describe('Word review items', () => {
  it('makes items with defaults, default options and a first status', () => {
    const { items, recognizedCount } = buildWordReviewItems(
      wordResult(['1. 地球是圆的吗？', '答案：正确', '2. 论述', '3. 选', 'A. 甲 B. 乙', '答案：B']),
      [],
      defaults,
    );
    expect(recognizedCount).toBe(3);
    expect(
      items.map((item) => [
        item.ordinal,
        item.type,
        item.options.map((o) => o.plainText),
        item.subjectId,
        item.chapterId,
        item.status,
      ]),
    ).toEqual([
      [1, 'true_false', ['正确', '错误'], 's1', 'c2', 'ok'],
      [2, 'short_answer', [], 's1', 'c2', 'error'],
      [3, 'single_choice', ['甲', '乙'], 's1', 'c2', 'ok'],
    ]);
    expect(items[1].diagnostic).toBe('题目已识别，但源文档没有提供答案；请人工补充答案后再写入题库。');
    expect(new Set(items[2].optionIds).size).toBe(2);
    expect(items[0]).toMatchObject({
      selected: true,
      duplicateKind: 'none',
      duplicateNeedsCheck: true,
      duplicateAction: null,
    });
  });

  it('loads the first 5000 of more recognised questions and records the rest as omitted', () => {
    const texts = Array.from({ length: 5002 }, (_, index) => `${(index % 9000) + 1}. 题 ${index}`);
    const list = buildWordReviewItems(wordResult(texts), [], defaults);
    expect([list.items.length, list.recognizedCount, list.omittedCount]).toEqual([5000, 5002, 2]);
    expect(list.notice).toBe(
      '这个文档识别到 5002 个题目；为保证草稿可安全恢复，本次只载入前 5000 项，另有 2 项未载入。请把原文档拆分后再次导入剩余内容。',
    );
  });

  it('gives one short-answer item in error with the visible text when nothing is recognised', () => {
    const source = wordResult(['一、选择题', '二、填空题']);
    const { items } = buildWordReviewItems(source, [], defaults);
    expect(items.map((item) => [item.type, item.stem.plainText, item.status, item.diagnostic])).toEqual([
      [
        'short_answer',
        '一、选择题\n二、填空题',
        'error',
        '文档中没有识别到可直接拆分的题目，请在这里人工整理后再导入。',
      ],
    ]);
  });

  it('gives no items for a document without content', () => {
    expect(buildWordReviewItems(wordResult(['', ' ']), [], defaults).items).toEqual([]);
  });
});

const row = (fields: Partial<ExcelImportRowApi>): ExcelImportRowApi => ({
  rowNumber: 2,
  questionType: '单选题',
  subjectName: '',
  chapterName: '',
  stem: ' 题干 ',
  options: [],
  answer: '',
  explanation: '',
  tagNames: [],
  ...fields,
});
const custom: QuestionTypeApi = {
  ...FALLBACK_QUESTION_TYPES[0],
  code: 'calc',
  name: '计算题',
  aliases: ['演算'],
  behavior: 'open_response',
  isBuiltin: false,
  sortOrder: 60,
};
const catalogue = [...FALLBACK_QUESTION_TYPES, custom];

describe('mapExcelRow', () => {
  it.each([
    ['a code', 'multiple_choice', 'multiple_choice', null, null],
    ['a name', ' 判断题 ', 'true_false', null, null],
    ['an alias of a type', '演算', 'calc', null, null],
    ['an alias of the table', '单项选择', 'single_choice', null, null],
    ['an unknown multiple-choice name', '不定项多选', 'multiple_choice', '不定项多选', 'multiple_choice'],
    ['an unknown true/false name', '对错是非', 'single_choice', '对错是非', 'single_choice'],
    ['an empty name', '  ', 'short_answer', '未填写题型', 'open_response'],
  ])('finds the type by %s', (_name, questionType, type, unknown, behavior) => {
    const fields = mapExcelRow(row({ questionType }), catalogue, subjects, tags, defaults);
    expect([fields.type, fields.detectedUnknownTypeName, fields.suggestedBehavior]).toEqual([type, unknown, behavior]);
  });

  it.each([
    ['no subject: the default subject and chapter', '', '', 's1', 'c2'],
    ['the default subject by name without chapter', '数学', '', 's1', 'c2'],
    ['another subject without chapter has no chapter', 'physics', '', 's2', ''],
    ['another subject with its chapter', 'ＰＨＹＳＩＣＳ', '力学', 's2', 'c3'],
    ['an unknown subject has none', '化学', '有机', '', ''],
  ])('%s', (_name, subjectName, chapterName, subjectId, chapterId) => {
    const fields = mapExcelRow(row({ subjectName, chapterName }), catalogue, subjects, tags, defaults);
    expect([fields.subjectId, fields.chapterId]).toEqual([subjectId, chapterId]);
  });

  it('matches tags by lower key and keeps unknown names once', () => {
    const fields = mapExcelRow(row({ tagNames: ['easy', 'EASY', '新', '新'] }), catalogue, subjects, tags, defaults);
    expect([fields.tagIds, fields.pendingTagNames]).toEqual([['t1'], ['新']]);
  });

  it('trims options, takes default options and drops options of open types', () => {
    const choice = mapExcelRow(
      row({ options: [' 甲 ', '', '乙'], answer: 'b, a ,b' }),
      catalogue,
      subjects,
      tags,
      defaults,
    );
    expect([
      choice.options.map((o) => o.plainText),
      choice.answer.plainText,
      choice.stem.plainText,
      choice.sourceRowNumber,
    ]).toEqual([['甲', '乙'], 'B、A', '题干', 2]);
    const judged = mapExcelRow(row({ questionType: '判断', answer: ' TRUE ' }), catalogue, subjects, tags, defaults);
    expect([judged.options.map((o) => o.plainText), judged.answer.plainText]).toEqual([['正确', '错误'], '正确']);
    const open = mapExcelRow(
      row({ questionType: '简答', options: ['x'], answer: ' ab ' }),
      catalogue,
      subjects,
      tags,
      defaults,
    );
    expect([open.options, open.answer.plainText]).toEqual([[], 'ab']);
  });

  it.each([
    ['×', 'true_false', '错误'],
    ['否', 'true_false', '错误'],
    ['a；c、A', 'single_choice', 'A、C'],
    [' 见解析 ', 'single_choice', '见解析'],
    ['A1', 'single_choice', 'A1'],
  ])('normalises the answer %j of %s', (answer, type, expected) => {
    expect(normalizeExcelAnswer(answer, type)).toBe(expected);
  });
});

describe('item checks', () => {
  const base = () => buildWordReviewItems(wordResult(['1. 选', 'A. 甲 B. 乙', '答案：A']), [], defaults).items[0];
  it.each([
    ['a ready item waits for its duplicate check', () => ({}), 'warning', '内容已准备好，正在等待重复题检查。'],
    [
      'no answer',
      () => ({ answer: plainRichContent('') }),
      'error',
      '题目已识别，但源文档没有提供答案；请人工补充答案后再写入题库。',
    ],
    ['no stem', () => ({ stem: plainRichContent(' ') }), 'error', '题型和题干均为必填项。'],
    ['no chapter', () => ({ chapterId: '' }), 'error', CLASSIFICATION_MESSAGE],
    [
      'an empty option',
      () => ({ options: [plainRichContent('甲'), plainRichContent('')] }),
      'error',
      CHOICE_OPTIONS_MESSAGE,
    ],
    ['being checked', () => ({ duplicateChecking: true }), 'warning', '正在与本地题库进行重复内容检查…'],
    ['a failed check', () => ({ duplicateCheckError: '失败了' }), 'warning', '失败了'],
    [
      'a suspected duplicate without action',
      () => ({ duplicateNeedsCheck: false, duplicateKind: 'suspected' as const }),
      'warning',
      '检测到疑似重复题目，请先选择处理方式。',
    ],
    [
      'a duplicate with an action',
      () => ({ duplicateNeedsCheck: false, duplicateKind: 'exact' as const, duplicateAction: 'keep' as const }),
      'ok',
      null,
    ],
  ])('%s', (_name, change, status, diagnostic) => {
    const item = Object.assign(base(), change());
    checkItem(item, []);
    expect([item.status, item.diagnostic]).toEqual([status, diagnostic]);
  });
});

describe('excelLogLines', () => {
  it('names the sheet, its header row, the rows and each warning', () => {
    const analysis = {
      selectedSheetName: '第一单元',
      headerRowNumber: 2,
      sourceItemCount: 3,
      warnings: ['第 4 行缺少答案'],
    };
    expect(excelLogLines(analysis)).toEqual([
      '已读取工作表“第一单元”，表头位于第 2 行',
      '识别到 3 行题目数据',
      '提示：第 4 行缺少答案',
      'Excel 读取完成，正在生成可人工审查的题目草稿',
    ]);
  });
});

describe('wordLogLines', () => {
  it('names parts, formulas by kind, images, tables and the first six diagnostics', () => {
    const result = wordImportResult(['a'], {
      images: [
        {
          nodeId: 'n',
          resourceId: 'r',
          paragraphIndex: 0,
          textCharOffset: 0,
          originalFilename: null,
          mimeType: 'image/png',
          byteSize: 1,
          widthPx: 1,
          heightPx: 1,
          displayWidthPx: null,
          displayHeightPx: null,
        },
      ],
      formulas: [
        {
          nodeId: 'f1',
          paragraphIndex: 0,
          textCharOffset: 0,
          latex: 'x',
          sourceKind: 'word_omml',
          productVersion: 0,
          productSubversion: 0,
        },
        {
          nodeId: 'f2',
          paragraphIndex: 0,
          textCharOffset: 0,
          latex: 'y',
          sourceKind: 'mathtype_mtef5',
          productVersion: 5,
          productSubversion: 0,
        },
      ],
      tables: [{ tableIndex: 0, rows: [] }],
    });
    result.analysis.formulaCount = 2;
    result.analysis.diagnostics = Array.from({ length: 7 }, (_, index) => ({
      severity: index === 0 ? 'error' : 'warning',
      code: 'X',
      partName: null,
      message: `m${index}`,
      suggestedAction: null,
    }));
    expect(wordLogLines(result)).toEqual([
      '已检查 1 个文档部件和 1 个段落',
      '识别到 2 个 Word 公式片段',
      '已安全提取并登记 1 个图片位置',
      '已将 1 个 MathType 公式和 1 个 Word 原生公式转换为可编辑公式',
      '已保留 1 个可编辑 Word 表格',
      '错误：m0',
      '提示：m1',
      '提示：m2',
      '提示：m3',
      '提示：m4',
      '提示：m5',
      '文档读取完成，正在生成可人工审查的题目草稿',
    ]);
  });
});

describe("an Excel cell's formulas", () => {
  const nodes = (html: string) => [...html.matchAll(/<span class="math-node" data-latex="([^"]*)"/gu)].map((m) => m[1]);
  const textOf = (html: string) =>
    html.replace(/<span class="math-node"[^>]*>[^<]*<\/span>/gu, '□').replace(/<[^>]+>/gu, '');

  it.each([
    ['\\( \\)', '已知 \\(f(x)=x^{2}\\)，求', ['f(x)=x^{2}'], '已知 □，求'],
    ['$ $ as the bank export writes it', '已知 $x^2$，则', ['x^2'], '已知 □，则'],
    ['\\[ \\]', '\\[\\int_{0}^{1} x\\,dx\\]=?', ['\\int_{0}^{1} x\\,dx'], '□=?'],
    ['$$ $$', '$$a+b$$ 与 $c$', ['a+b', 'c'], '□ 与 □'],
    ['two lines', '$a$\n\\(b\\)', ['a', 'b'], '□□'],
    ['escaped dollars', '单价 \\$5，共 \\$x\\$', [], '单价 $5，共 $x$'],
    ['prices', '甲 $5 乙 $6，丙 $ 7$', [], '甲 $5 乙 $6，丙 $ 7$'],
    ['a dollar before a digit does not close', '$a$5 元', [], '$a$5 元'],
    ['an opening without its end', '\\(x 与 $y', [], '\\(x 与 $y'],
    ['no delimiters', '3 的倍数 & <b>', [], '3 的倍数 &amp; &lt;b&gt;'],
  ])('%s', (_name, stem, latex, text) => {
    const fields = mapExcelRow(row({ stem }), catalogue, subjects, tags, defaults);
    expect([nodes(fields.stem.html), textOf(fields.stem.html)]).toEqual([latex, text]);
    // The plain text writes each formula as the review list and the paper draw it.
    expect(fields.stem.plainText.match(/\\\(.*?\\\)/gu) ?? []).toEqual(latex.map((l) => `\\(${l}\\)`));
  });

  it('makes formulas in every slot, each node with its own id', () => {
    const fields = mapExcelRow(
      row({ stem: '$a$', options: ['$b$', '\\(c\\)'], answer: '$d$', explanation: '$$e$$' }),
      catalogue,
      subjects,
      tags,
      defaults,
    );
    const slots = [fields.stem, ...fields.options, fields.answer, fields.explanation];
    expect(slots.map((content) => nodes(content.html))).toEqual([['a'], ['b'], ['c'], ['d'], ['e']]);
    const ids = slots.map((content) => /data-node-id="([^"]+)"/u.exec(content.html)?.[1]);
    expect(new Set(ids).size).toBe(5);
  });

  it('keeps a formula KaTeX refuses as typed, and the review warns of it', () => {
    const [item] = buildExcelReviewItems(
      {
        rows: [row({ stem: '已知 \\(\\frac{1}\\) 与 $x$', answer: 'A', options: ['1', '2'] })],
        sourceItemCount: 1,
        omittedItemCount: 0,
        warnings: [],
      },
      catalogue,
      subjects,
      tags,
      defaults,
    ).items;
    expect([nodes(item.stem.html), textOf(item.stem.html)]).toEqual([['x'], '已知 \\(\\frac{1}\\) 与 □']);
    item.duplicateNeedsCheck = false;
    checkItem(item, catalogue);
    expect([item.status, item.diagnostic]).toEqual(['warning', formulaRefusedMessage('\\(\\frac{1}\\)')]);
    item.stem = mapExcelRow(row({ stem: '$x$' }), catalogue, subjects, tags, defaults).stem;
    checkItem(item, catalogue);
    expect([item.status, item.diagnostic]).toEqual(['ok', null]);
  });

  it('gives back the formulas of cells the Excel bank export wrote', () => {
    // The cell texts the export writes (tests/api/question_bank_export): formulas as $…$, dollars escaped.
    const exported = mapExcelRow(
      row({ stem: '已知 $x^2$，则', explanation: '单价 \\$5，$\\sqrt{2}$\n\n$x^2$\nb' }),
      catalogue,
      subjects,
      tags,
      defaults,
    );
    expect([nodes(exported.stem.html), nodes(exported.explanation.html)]).toEqual([['x^2'], ['\\sqrt{2}', 'x^2']]);
    expect(exported.explanation.plainText).toBe('单价 $5，\\(\\sqrt{2}\\)\n\n\\(x^2\\)\nb');
  });
});
