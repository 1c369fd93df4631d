import { describe, expect, it } from 'vitest';
import { templateUsability } from '@/shared/templateUsability';

const anchors = (...names: string[]) => names.map((name) => ({ name }));
const good = {
  fileAvailable: true,
  packageKind: 'document',
  analysisStatus: 'ready',
  anchors: anchors('KX_TITLE', 'KX_QUESTIONS'),
};

describe('templateUsability for paper_only', () => {
  it.each([
    ['a usable template', good, true, ''],
    ['anchor names compared trimmed and upper-cased', { ...good, anchors: anchors(' kx_questions ') }, true, ''],
    [
      'all four known anchors',
      { ...good, anchors: anchors('KX_TITLE', 'KX_QUESTIONS', 'KX_ANSWERS', 'KX_EXPLANATIONS') },
      true,
      '',
    ],
    [
      'a missing file first of all',
      { ...good, fileAvailable: false, packageKind: 'template', analysisStatus: 'failed' },
      false,
      '受管模板文件不存在，请重新导入。',
    ],
    [
      'a .dotx template package',
      { ...good, packageKind: 'template', analysisStatus: 'failed' },
      false,
      '试卷导出只支持 .docx 文档模板。',
    ],
    ['a failed analysis', { ...good, analysisStatus: 'failed', anchors: [] }, false, '模板安全分析未通过。'],
    ['no questions region', { ...good, anchors: anchors('KX_TITLE') }, false, '缺少 KX_QUESTIONS 替换区域。'],
    [
      'missing before repeated',
      { ...good, anchors: anchors('KX_TITLE', 'KX_TITLE') },
      false,
      '缺少 KX_QUESTIONS 替换区域。',
    ],
    [
      'repeated regions in order of first appearance',
      { ...good, anchors: anchors('KX_TITLE', 'KX_QUESTIONS', 'kx_title', 'KX_QUESTIONS') },
      false,
      'KX_TITLE、KX_QUESTIONS 替换区域重复，请修正模板后重新导入。',
    ],
    [
      'repeated before unsupported',
      { ...good, anchors: anchors('KX_QUESTIONS', 'KX_SCORE', 'KX_QUESTIONS') },
      false,
      'KX_QUESTIONS 替换区域重复，请修正模板后重新导入。',
    ],
    [
      'unsupported regions',
      { ...good, anchors: anchors('KX_QUESTIONS', 'KX_SCORE', 'KX_NAME') },
      false,
      '包含暂不支持的 KX_SCORE、KX_NAME 替换区域。',
    ],
    ['other names without the prefix', { ...good, anchors: anchors('KX_QUESTIONS', 'HEADER') }, true, ''],
  ])('%s', (_name, template, usable, reason) => {
    expect(templateUsability(template, 'paper_only')).toMatchObject({ usable, reason });
  });

  it('names the missing anchors only when anchors are what is missing', () => {
    expect(templateUsability({ ...good, anchors: anchors('KX_TITLE') }, 'answers_only').missingAnchors).toEqual([
      'KX_QUESTIONS',
    ]);
    expect(templateUsability({ ...good, fileAvailable: false }, 'paper_only').missingAnchors).toEqual([]);
    expect(templateUsability(good, 'paper_and_answers').missingAnchors).toEqual([]);
  });
});
