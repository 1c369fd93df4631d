import { describe, expect, it } from 'vitest';
import type { TemplateParagraphApi, WordTemplateApi } from '@/shared/api';
import {
  buildRegionRequest,
  canSaveRegions,
  formatTemplateSize,
  importRefusalMessage,
  initialChoice,
  paragraphLabel,
  rangeCheck,
  regionReplaced,
  replacedSummary,
  suggestRegions,
  CROSSES_TABLE,
  templateStatus,
  titleConflicts,
  type RegionChoice,
} from '@/views/templates/templateRules';

const paragraphs = (...texts: string[]): TemplateParagraphApi[] => texts.map((text, index) => ({ index, text }));

function template(overrides: Partial<WordTemplateApi> = {}): WordTemplateApi {
  return {
    id: 't',
    name: '模板',
    fileName: 'a.docx',
    fileSha256Hex: '',
    fileByteSize: 10,
    analysisStatus: 'ready',
    analysisSchemaVersion: 1,
    parserVersion: 'w1-opc-1',
    rowVersion: 1,
    createdAt: 0,
    updatedAt: 0,
    lastVerifiedAt: null,
    isDefault: false,
    fileAvailable: true,
    regionConfigured: true,
    packageKind: 'document',
    anchors: [
      {
        name: 'KX_QUESTIONS',
        kind: 'paragraph_marker',
        partName: 'word/document.xml',
        replacementSpan: { start: 0, end: 1 },
        containerSpan: { start: 0, end: 1 },
        paragraphIndex: 0,
      },
    ],
    diagnostics: [],
    ...overrides,
  };
}

describe('templateStatus', () => {
  it.each([
    ['file gone first', { fileAvailable: false, analysisStatus: 'failed' }, '文件不可用', 'danger'],
    ['failed analysis', { analysisStatus: 'failed' }, '分析失败', 'danger'],
    ['a .dotx package', { packageKind: 'template' }, '需要转换为 .docx', 'warning'],
    ['no questions region', { anchors: [], analysisStatus: 'needs_configuration' }, '需要配置替换区域', 'warning'],
    ['warnings', { analysisStatus: 'warning' }, '分析有警告', 'warning'],
    ['ready', {}, '分析完成', 'success'],
  ])('%s', (_why, overrides, label, type) => {
    expect(templateStatus(template(overrides as Partial<WordTemplateApi>))).toEqual({ label, type });
  });

  it('labels sizes', () => {
    expect([null, -1, 0, 1023, 1024, 1536, 1048576 * 2.25].map(formatTemplateSize)).toEqual([
      '未知大小',
      '未知大小',
      '0 B',
      '1023 B',
      '1.0 KB',
      '1.5 KB',
      '2.3 MB',
    ]);
  });

  it('explains a refused import by its first error', () => {
    const diagnostic = (severity: string, message: string) => ({
      severity,
      code: 'X',
      partName: null,
      message,
      suggestedAction: null,
    });
    expect(
      importRefusalMessage({
        imported: false,
        template: null,
        diagnostics: [diagnostic('warning', 'w'), diagnostic('error', 'e')],
      }),
    ).toBe('e');
    expect(importRefusalMessage({ imported: false, template: null, diagnostics: [diagnostic('warning', 'w')] })).toBe(
      'w',
    );
    expect(importRefusalMessage({ imported: false, template: null, diagnostics: [] })).toBe(
      '该文件未通过安全性或格式检查，未保存到模板库。',
    );
  });
});

describe('region suggestion and request', () => {
  const sample = paragraphs('学校：____', '一、选择题', '1. 题干', 'A. 甲 B. 乙', '答案：A', '命题人：张');

  it('suggests the range and the samples of the six-paragraph sample paper', () => {
    expect(suggestRegions(sample)).toEqual({
      questionsMode: 'replace_range',
      paragraphIndex: null,
      startIndex: 1,
      endIndex: 4,
      samples: { sectionHeading: 1, question: 2, option: 3, answer: 4, explanation: null },
    });
    expect(suggestRegions(paragraphs('', '  '))).toEqual({
      questionsMode: 'replace_range',
      paragraphIndex: null,
      startIndex: null,
      endIndex: null,
      samples: { sectionHeading: null, question: null, option: null, answer: null, explanation: null },
    });
    expect(suggestRegions(paragraphs('说明', '解析：x')).samples).toMatchObject({ question: 0, explanation: 1 });
  });

  // A template that carries its own questions anchor: the list leaves the anchor's paragraphs
  // out (here the gap at index 4), and the core names the anchor's first one.
  it("starts at the template's own anchor and never takes it into the range", () => {
    const own = (...texts: (string | null)[]) =>
      texts.flatMap((text, index) => (text === null ? [] : [{ index, text, container: 'body' }]));
    const anchor = { index: 4, text: '{{KX_QUESTIONS}}', container: 'body' };
    const notes = [
      '2024 学年期中考试',
      '注意事项：',
      '1．答题前填写好自己的姓名、班级、考号等信息',
      '2．请将答案正确填写在答题卡上',
    ];
    const cases: { why: string; paragraphs: TemplateParagraphApi[]; anchor: TemplateParagraphApi; expected: object }[] =
      [
        {
          why: 'the anchor after the notes, nothing but a closing line after it: the questions stay there',
          paragraphs: own(...notes, null, '祝你考试顺利！'),
          anchor,
          expected: { questionsMode: 'after_paragraph', paragraphIndex: 3, startIndex: null, endIndex: null },
        },
        {
          why: 'sample questions after the anchor: they are replaced from the first heading on',
          paragraphs: own(...notes, null, '说明：本卷满分 100 分', '一、选择题', '1. 题干', 'A. 甲', '命题人：张'),
          anchor,
          expected: { questionsMode: 'replace_range', paragraphIndex: null, startIndex: 6, endIndex: 8 },
        },
        {
          why: 'the anchor in a cell: the paragraph before it in that cell',
          paragraphs: [
            { index: 0, text: '期中考试', container: 'body' },
            { index: 1, text: '答题区', container: 'cell-1' },
            { index: 3, text: '', container: 'body' },
          ],
          anchor: { index: 2, text: '', container: 'cell-1' },
          expected: { questionsMode: 'after_paragraph', paragraphIndex: 1 },
        },
        {
          why: 'the anchor first in the body, no questions after it: nothing is chosen for the teacher',
          paragraphs: own(null, '祝你考试顺利！'),
          anchor: { index: 0, text: '', container: 'body' },
          expected: { questionsMode: 'replace_range', paragraphIndex: null, startIndex: null, endIndex: null },
        },
      ];
    for (const c of cases) {
      const suggested = suggestRegions(c.paragraphs, c.anchor);
      expect(suggested, c.why).toMatchObject(c.expected);
      const range = [suggested.startIndex ?? Infinity, suggested.endIndex ?? -Infinity];
      expect(range[0] <= c.anchor.index && c.anchor.index <= range[1], c.why).toBe(false);
    }
    // Without the anchor's place the same template's range would start inside its notes.
    expect(suggestRegions(own(...notes, null, '祝你考试顺利！')).startIndex).toBe(2);
  });

  // School papers put a 得分|评阅人 box (or a code line in a table) before the first section; a
  // suggested range never begins in such a cell and ends outside it.
  it('keeps the suggested range out of the cells before the first section', () => {
    const at = (container: string, ...texts: string[]) => texts.map((text) => ({ text, container }));
    const laid = (...groups: { text: string; container: string }[][]) =>
      groups.flat().map((p, index) => ({ index, ...p }));
    const cases: { why: string; paragraphs: TemplateParagraphApi[]; start: number; end: number }[] = [
      {
        why: 'a score box whose cell holds the first heading',
        paragraphs: laid(
          at('body', '武昌区期末考试'),
          at('cell-1', '得分'),
          at('cell-2', '评阅人'),
          at('cell-3', '一、选择题（每小题 5 分）'),
          at('body', '1. 已知集合', 'A. 1  B. 2', '2. 函数', '命题人：张三'),
        ),
        start: 4,
        end: 6,
      },
      {
        why: 'a code line in a table before the questions',
        paragraphs: laid(at('cell-1', '1. 准考证号'), at('body', '一、选择题', '1. 题干', 'A. 甲')),
        start: 1,
        end: 3,
      },
      {
        why: 'the whole paper inside one page-frame cell',
        paragraphs: laid(at('body', '试卷'), at('cell-1', '一、填空题', '1. 题干', '2. 题干')),
        start: 1,
        end: 3,
      },
      {
        why: 'a table at the end: the end moves back',
        paragraphs: laid(at('body', '一、选择题', '1. 题干'), at('cell-1', '题号'), at('cell-2', '得分')),
        start: 0,
        end: 1,
      },
    ];
    for (const c of cases) {
      const suggested = suggestRegions(c.paragraphs);
      expect([suggested.startIndex, suggested.endIndex], c.why).toEqual([c.start, c.end]);
      const container = (index: number | null) => c.paragraphs.find((p) => p.index === index)?.container;
      expect(container(suggested.startIndex), c.why).toBe(container(suggested.endIndex));
      const choice = { ...initialChoice(), ...suggested };
      expect(rangeCheck(choice, c.paragraphs), c.why).toBe('');
    }
    const boxed = cases[0].paragraphs;
    expect(rangeCheck({ ...initialChoice(), ...suggestRegions(boxed), startIndex: 3 }, boxed)).toBe(CROSSES_TABLE);
  });

  // 组卷-style papers list their notes (注意事项, 考生须知, 说明) as numbered items above the first
  // section, with part headings and score boxes between the sections: the range starts at the
  // first heading, the samples come from inside it, and what it replaces is counted and named.
  it('starts the range at the first heading, past the numbered notes, and names what it replaces', () => {
    const at = (container: string, ...texts: string[]) => texts.map((text) => ({ text, container }));
    const laid = (...groups: { text: string; container: string }[][]) =>
      groups.flat().map((p, index) => ({ index, ...p }));
    const scoreBox = (n: number) => [...at(`cell-${n}`, '评卷人'), ...at(`cell-${n + 1}`, '得  分')];
    const cases: {
      why: string;
      paragraphs: TemplateParagraphApi[];
      start: number;
      end: number;
      question: number;
      heading: number | null;
      summary: string;
      own: string[];
    }[] = [
      {
        why: '注意事项, 第I卷 with its note and a score box beside each section',
        paragraphs: laid(
          at('body', '绝密★启用前', '2024年高二数学期末试卷'),
          at('cell-1', '题号'),
          at('cell-2', '得分'),
          at('body', '注意事项：', '1．答题前填写好自己的姓名、班级、考号等信息', '2．请将答案正确填写在答题卡上'),
          at('body', '第I卷（选择题）', '请点击修改第I卷的文字说明'),
          scoreBox(3),
          at('body', '一、单选题', '1．已知集合A={1,2}，则', 'A．1  B．2  C．3  D．4'),
          scoreBox(5),
          at('body', '二、填空题', '2．函数的零点是____', '命题人：张三'),
        ),
        start: 7,
        end: 17,
        question: 12,
        heading: 11,
        summary: '所选区域将替换模板中的 7 个段落和 2 个表格。',
        own: [
          '第 8 段 · 第I卷（选择题）',
          '第 9 段 · 请点击修改第I卷的文字说明',
          '表格（第 10–11 段）· 评卷人 得  分',
          '表格（第 15–16 段）· 评卷人 得  分',
        ],
      },
      {
        why: '考生须知 before questions without sections; the note holds its first item',
        paragraphs: laid(
          at('body', '某大学期末考试', '考生须知：1. 本试卷共4页', '2. 考试时间120分钟', '3. 闭卷'),
          at('body', '1. 求极限', '（1）当x→0时', '2. 求导数'),
        ),
        start: 4,
        end: 6,
        question: 4,
        heading: null,
        summary: '所选区域将替换模板中的 3 个段落和 0 个表格。',
        own: [],
      },
      {
        why: '说明 before 第一部分, a text box in the range',
        paragraphs: laid(
          at('body', '说明：', '1．本试卷分第一部分和第二部分', '第一部分 听力（共两节）', '1. What is it?'),
          at('textbox-1', '图1'),
          at('body', 'A. x  B. y'),
        ),
        start: 2,
        end: 5,
        question: 3,
        heading: null,
        summary: '所选区域将替换模板中的 3 个段落和 0 个表格，另有 1 个文本框。',
        own: ['第 3 段 · 第一部分 听力（共两节）'],
      },
    ];
    for (const c of cases) {
      const suggested = suggestRegions(c.paragraphs);
      expect([suggested.startIndex, suggested.endIndex], c.why).toEqual([c.start, c.end]);
      expect([suggested.samples.question, suggested.samples.sectionHeading], c.why).toEqual([c.question, c.heading]);
      const choice = { ...initialChoice(), ...suggested };
      expect(rangeCheck(choice, c.paragraphs), c.why).toBe('');
      const replaced = regionReplaced(choice, c.paragraphs)!;
      expect(replacedSummary(replaced), c.why).toBe(c.summary);
      expect(replaced.ownTexts, c.why).toEqual(c.own);
    }
    // Moved back to the notes, the range names them too; a reversed range replaces nothing.
    const first = cases[0].paragraphs;
    const early = regionReplaced({ ...initialChoice(), ...suggestRegions(first), startIndex: 4 }, first)!;
    expect(early.ownTexts.slice(0, 3)).toEqual([
      '第 5 段 · 注意事项：',
      '第 6 段 · 1．答题前填写好自己的姓名、班级、考号等信息',
      '第 7 段 · 2．请将答案正确填写在答题卡上',
    ]);
    expect(regionReplaced({ ...initialChoice(), startIndex: 5, endIndex: 4 }, first)).toBeNull();
    expect(
      regionReplaced({ ...initialChoice(), questionsMode: 'document_end', startIndex: 1, endIndex: 4 }, first),
    ).toBeNull();
  });

  it('labels paragraphs by their number and a cut text', () => {
    expect(paragraphLabel({ index: 0, text: '  ' })).toBe('第 1 段 · （空白段落）');
    expect(paragraphLabel({ index: 4, text: '字'.repeat(71) })).toBe(`第 5 段 · ${'字'.repeat(70)}…`);
  });

  it('checks the range, the samples and the title in order', () => {
    const choice = (overrides: Partial<RegionChoice>): RegionChoice => ({
      ...initialChoice(),
      ...suggestRegions(sample),
      ...overrides,
    });
    expect(rangeCheck(choice({ startIndex: null }))).toBe('请选择原试题区域的开始段落和结束段落。');
    expect(rangeCheck(choice({ startIndex: 4, endIndex: 1 }))).toBe('试题开始段落不能排在结束段落之后。');
    const noQuestion = choice({});
    noQuestion.samples = { ...noQuestion.samples, question: null };
    expect(rangeCheck(noQuestion)).toBe('请指定一个“题号和题干”格式样本。');
    expect(rangeCheck(choice({ endIndex: 3 }))).toBe('格式样本必须位于选定的原试题区域内。');
    expect(titleConflicts(choice({ titleEnabled: true, titleIndex: 2 }))).toBe(true);
    expect(titleConflicts(choice({ titleEnabled: true, titleIndex: 0 }))).toBe(false);
    expect(
      titleConflicts(
        choice({
          questionsMode: 'after_paragraph',
          paragraphIndex: 3,
          titleEnabled: true,
          titleMode: 'after_paragraph',
          titleIndex: 3,
        }),
      ),
    ).toBe(true);
    expect(canSaveRegions(choice({}), true, false)).toBe(true);
    expect(canSaveRegions(choice({ ...suggestRegions(paragraphs('')) }), true, false)).toBe(false);
    expect(canSaveRegions(choice({ questionsMode: 'document_end', startIndex: null }), true, false)).toBe(true);
    expect(canSaveRegions(choice({ titleEnabled: true, titleIndex: null }), true, false)).toBe(false);
  });

  it('builds the request of each mode', () => {
    const range = { ...initialChoice(), ...suggestRegions(sample), titleEnabled: true, titleIndex: 0 };
    expect(buildRegionRequest('t', 3, range)).toEqual({
      templateId: 't',
      baseRowVersion: 3,
      questions: { mode: 'replace_range', paragraphIndex: 1, endParagraphIndex: 4 },
      styleSamples: {
        sectionHeadingParagraphIndex: 1,
        questionParagraphIndex: 2,
        optionParagraphIndex: 3,
        answerParagraphIndex: 4,
      },
      title: { mode: 'replace_paragraph', paragraphIndex: 0 },
    });
    expect(buildRegionRequest('t', 3, { ...initialChoice(), questionsMode: 'document_end' })).toEqual({
      templateId: 't',
      baseRowVersion: 3,
      questions: { mode: 'document_end' },
      title: null,
    });
    expect(
      buildRegionRequest('t', 1, { ...initialChoice(), questionsMode: 'after_paragraph', paragraphIndex: 2 }).questions,
    ).toEqual({ mode: 'after_paragraph', paragraphIndex: 2 });
  });
});
