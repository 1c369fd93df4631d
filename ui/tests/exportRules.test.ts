import { describe, expect, it } from 'vitest';
import type { QuestionApi } from '@/shared/api/types';
import {
  chooseExportTemplate,
  contentModeLabel,
  countedSlots,
  exportContentSummary,
  formatBankFileSize,
  formatExportFileSize,
  suggestedBankFileName,
  suggestedPaperFileName,
  templateUsability,
  unsupportedContentLines,
} from '@/shared/exportRules';

const march5 = new Date(2024, 2, 5, 12, 0, 0);

describe('suggestedPaperFileName', () => {
  it.each([
    ['forbidden characters, spaces and a trailing full stop', ' a/b:c. ', '{title}_{date}', 'a_b_c_2024-03-05.docx'],
    ['an empty title', '', '{title}_{date}', '未命名试卷_2024-03-05.docx'],
    ['a pattern ending in .docx keeps one extension', ' a/b:c. ', '{title}.docx', 'a_b_c.docx'],
    ['a device name', 'con', '{title}', '_con.docx'],
    ['a device name with an extension', 'LPT1.txt', '{title}', '_LPT1.txt.docx'],
    ['full-width forms normalised', 'ＡＢ？', '{title}', 'AB_.docx'],
    ['an empty pattern is the default', '期中', '', '期中_2024-03-05.docx'],
    ['a pattern that cleans to nothing', 'x', '...', 'x_2024-03-05.docx'],
  ])('%s', (_why, title, pattern, expected) => {
    expect(suggestedPaperFileName(title, pattern, march5)).toBe(expected);
  });

  it('keeps at most 180 characters', () => {
    const name = suggestedPaperFileName('题'.repeat(300), '{title}', march5);
    expect([...name].length).toBe(180 + '.docx'.length);
  });

  it('names the bank file by the local date', () => {
    expect(suggestedBankFileName('xlsx', march5)).toBe('RAdadu_2024-03-05.xlsx');
    expect(suggestedBankFileName('docx', march5)).toBe('RAdadu_2024-03-05.docx');
  });
});

describe('template usability for every mode', () => {
  const anchors = (...names: string[]) => names.map((name) => ({ name }));
  const template = { fileAvailable: true, packageKind: 'document', analysisStatus: 'ready' };
  it.each(['paper_only', 'answers_only', 'paper_and_answers', 'paper_answers_explanations'] as const)(
    '%s needs KX_QUESTIONS alone',
    (mode) => {
      expect(templateUsability({ ...template, anchors: anchors('KX_QUESTIONS') }, mode).usable).toBe(true);
      expect(templateUsability({ ...template, anchors: anchors('KX_TITLE') }, mode)).toEqual({
        usable: false,
        reason: '缺少 KX_QUESTIONS 替换区域。',
        missingAnchors: ['KX_QUESTIONS'],
      });
    },
  );
  it('counts names trimmed and upper-cased, so two spellings repeat', () => {
    expect(
      templateUsability({ ...template, anchors: anchors('kx_questions ', 'KX_QUESTIONS') }, 'paper_only').reason,
    ).toBe('KX_QUESTIONS 替换区域重复，请修正模板后重新导入。');
    expect(templateUsability({ ...template, anchors: anchors('KX_QUESTIONS', 'KX_FOOTER') }, 'paper_only').reason).toBe(
      '包含暂不支持的 KX_FOOTER 替换区域。',
    );
  });
});

function slot(html: string, sourceOoxml: string | null = null) {
  return { schemaVersion: 1, html, plainText: '', sourceOoxml };
}

function question(parts: Partial<QuestionApi>): { snapshot: QuestionApi } {
  return {
    snapshot: {
      id: 'q',
      type: 'single_choice',
      stem: slot(''),
      options: [],
      answer: slot(''),
      explanation: slot(''),
      subjectId: '',
      chapterId: '',
      subjectName: '',
      chapterName: '',
      tags: [],
      resourceRefs: [],
      lastUsedAt: null,
      deletedAt: null,
      createdAt: 0,
      updatedAt: 0,
      contentVersion: 1,
      ...parts,
    } as QuestionApi,
  };
}

describe('exportContentSummary', () => {
  const rowspanOption = { id: 'o', position: 0, content: slot('<table><tr><td rowspan="3">a</td></tr></table>') };
  const paper = [
    question({
      stem: slot('<p><img data-resource-id="r1"><span class="math-node" data-latex="x^2"></span></p><table></table>'),
      options: [rowspanOption],
      answer: slot('<p><img src="x.png"></p>'),
      explanation: slot('<p>e</p>', '<w:p/>'),
      resourceRefs: [
        { nodeId: 'n', resourceId: 'r1', contentSlot: 'stem', optionId: null },
        { nodeId: 'm', resourceId: 'r2', contentSlot: 'explanation', optionId: null },
      ],
    }),
  ];

  it('counts only the slots the mode writes', () => {
    expect(countedSlots('answers_only')).toEqual(['answer']);
    expect(countedSlots('anything else')).toEqual(['stem', 'option']);
    expect(exportContentSummary(paper, 'paper_only')).toEqual({
      managedImageReferenceCount: 1,
      sourceOoxmlFragmentCount: 0,
      inlineImageCount: 1,
      tableCount: 2,
      mathNodeCount: 1,
      unresolvedImageNodeCount: 0,
      malformedMathNodeCount: 0,
      complexHtmlFragmentCount: 1,
      hasUnsupportedContent: true,
    });
    // The option's merged rows block every mode that counts options, but not answers only,
    // whose answer holds an image without a managed resource.
    const answers = exportContentSummary(paper, 'answers_only');
    expect(answers.unresolvedImageNodeCount).toBe(1);
    expect(answers.complexHtmlFragmentCount).toBe(1);
    const all = exportContentSummary(paper, 'paper_answers_explanations');
    expect(all.sourceOoxmlFragmentCount).toBe(1);
    expect(all.managedImageReferenceCount).toBe(2);
    expect(unsupportedContentLines(all)).toEqual([
      'Word OOXML 公式片段 1 个',
      '没有受管资源 ID 的图片 1 个',
      '不受支持的嵌套表格、媒体或富文本片段 2 处',
    ]);
  });

  it.each([
    ['a formula without LaTeX', '<span class="math-node"></span>'],
    ['foreign markup', '<p><svg></svg></p>'],
    ['an inline data image', "<img data-resource-id='r' src='data:image/png;base64,AA'>"],
  ])('%s blocks the export', (_why, html) => {
    expect(exportContentSummary([question({ stem: slot(html) })], 'paper_only').hasUnsupportedContent).toBe(true);
  });
});

describe('labels and sizes', () => {
  it('names modes and sizes', () => {
    expect(contentModeLabel('paper_answers_explanations')).toBe('试卷 + 答案 + 解析');
    expect(formatExportFileSize(1023)).toBe('1023 B');
    expect(formatExportFileSize(1536)).toBe('1.5 KB');
    expect(formatExportFileSize(3 * 1024 * 1024)).toBe('3.00 MB');
    expect(formatExportFileSize(undefined)).toBe('后端未返回文件大小');
    expect(formatBankFileSize(2048)).toBe('2.0 KB');
    expect(formatBankFileSize(5 * 1024 * 1024)).toBe('5.0 MB');
    expect(formatBankFileSize(3 * 1024 ** 3)).toBe('3.00 GB');
    expect(formatBankFileSize(null)).toBe('未知大小');
  });
});

describe('chooseExportTemplate', () => {
  const base = { fileAvailable: true, packageKind: 'document', analysisStatus: 'ready', isDefault: false };
  const ok = (id: string, isDefault = false) => ({ ...base, id, isDefault, anchors: [{ name: 'KX_QUESTIONS' }] });
  const broken = (id: string) => ({ ...base, id, isDefault: true, anchors: [] });
  it.each([
    ["the paper's own", [ok('a'), ok('b'), ok('c', true)], 'b', 'a', 'b'],
    ["the settings' default next", [ok('a'), ok('b'), ok('c', true)], 'gone', 'a', 'a'],
    ['the marked default next', [ok('a'), ok('c', true)], null, null, 'c'],
    ['unusable ones never', [broken('x'), ok('y')], 'x', 'x', 'y'],
    ['none usable', [broken('x')], null, null, ''],
  ] as const)('%s', (_why, templates, preferred, fallback, expected) => {
    expect(chooseExportTemplate(templates, 'paper_only', preferred, fallback)).toBe(expected);
  });
});
