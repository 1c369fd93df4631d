import { describe, expect, it } from 'vitest';
import type { JSONContent } from '@tiptap/core';
import type { DocumentEntryTemplateConfigApi, RichContentApi } from '@/shared/api';
import {
  defaultEntryTemplateConfig,
  recognizeDocumentQuestions,
  richContentFromNodes,
  type RecognitionResult,
} from '@/views/documentEntry/documentTemplateRecognition';

const text = (value: string): JSONContent => ({ type: 'text', text: value });
const paragraph = (...children: JSONContent[]): JSONContent =>
  children.length > 0 ? { type: 'paragraph', content: children } : { type: 'paragraph' };

/** An editor document with one paragraph per line. */
function documentOf(lines: string[]): RichContentApi {
  return {
    schemaVersion: 2,
    editor: 'tiptap',
    editorVersion: '3.28.0',
    document: { type: 'doc', content: lines.map((line) => (line === '' ? paragraph() : paragraph(text(line)))) },
    html: '',
    plainText: lines.join('\n'),
  };
}

const config = (change: Partial<DocumentEntryTemplateConfigApi> = {}) => ({ ...defaultEntryTemplateConfig, ...change });

// Issues as "severity@line message", so that one row shows what the user will read.
const issue = ({ severity, line, message }: { severity: string; line: number; message: string }) =>
  `${severity}@${line} ${message}`;

function summary(result: RecognitionResult) {
  return {
    questions: result.questions.map((q) => ({
      type: q.type,
      line: q.sourceLine,
      stem: q.draft.stem.plainText,
      options: q.draft.options.map((option) => option.content.plainText),
      answer: q.draft.answer.plainText,
      issues: q.issues.map(issue),
    })),
    global: result.globalIssues.map(issue),
  };
}

const NO_TYPE = (name: string) => `未提供有效题型，软件自动识别为“${name}”。`;
const OUTSIDE = (line: number) =>
  `warning@${line} 第 ${line} 行不在当前模板的题目、选项、答案或解析字段中，未参与识别。`;

const cases: {
  reason: string;
  lines: string[];
  config?: Partial<DocumentEntryTemplateConfigApi>;
  questions: object[];
  global?: string[];
}[] = [
  {
    reason: 'the built-in template typed as its guide says gives a clean single choice',
    lines: ['题型：单选题', '题目：1+1=?', 'A. 1', 'B. 2', '答案：B', '---'],
    questions: [{ type: 'single_choice', line: 1, stem: '1+1=?', options: ['1', '2'], answer: 'B', issues: [] }],
  },
  {
    reason: 'options with a multi-letter answer infer a multiple choice',
    lines: ['题目：选出偶数', 'A. 2', 'B. 3', 'C. 4', 'D. 5', '答案：A、C'],
    questions: [{ type: 'multiple_choice', options: ['2', '3', '4', '5'], issues: [`warning@1 ${NO_TYPE('多选题')}`] }],
  },
  {
    reason: 'options with an answer that is no label stay a single choice and say so',
    lines: ['题目：选出偶数', 'A. 2', 'B. 3', 'C. 4', 'D. 5', '答案：第三个'],
    questions: [
      {
        type: 'single_choice',
        issues: [
          `warning@1 ${NO_TYPE('单选题')}`,
          'warning@1 识别到了选项，但答案不是纯选项编号格式，暂时按单选题处理，请在审查页确认。',
        ],
      },
    ],
  },
  {
    reason: 'a numbered line answered 对 is a true-or-false question with fixed options and answer A',
    lines: ['1. 太阳从东边升起', '答案：对'],
    questions: [
      {
        type: 'true_false',
        stem: '太阳从东边升起',
        options: ['正确', '错误'],
        answer: 'A',
        issues: [`warning@1 ${NO_TYPE('判断题')}`],
      },
    ],
  },
  {
    reason: 'underscores in the stem make a fill-in question',
    lines: ['题目：中国的首都是____。', '答案：北京'],
    questions: [{ type: 'fill_blank', issues: [`warning@1 ${NO_TYPE('填空题')}`] }],
  },
  {
    reason: 'a decimal is no question number, a number before a decimal is',
    lines: ['1.5 倍是多少', '1. 1.5 倍是多少', '答案：问答'],
    questions: [{ type: 'short_answer', line: 2, stem: '1.5 倍是多少' }],
    global: [OUTSIDE(1)],
  },
  {
    reason: 'zero and five digits are no question numbers',
    lines: ['0. 题目', '12345. 题目'],
    questions: [],
    global: [
      OUTSIDE(1),
      OUTSIDE(2),
      'error@1 没有找到“题型：”“题目：”“答案：”等模板标签，请按照编辑区内的灰色模板提示逐行输入。',
    ],
  },
  {
    reason: 'with stripping off the number stays in the stem',
    lines: ['3、下列说法', '答案：略'],
    config: { stripRecognizedQuestionNumbers: false },
    questions: [{ stem: '3、下列说法' }],
  },
  {
    reason: 'without number recognition a numbered line continues the answer, after a separator it is outside',
    lines: ['题目：甲', '答案：一', '2. 乙', '---', '3. 丙'],
    config: { recognizeQuestionNumbers: false },
    questions: [{ answer: '一\n2. 乙' }],
    global: [OUTSIDE(5)],
  },
  {
    reason: 'two stem lines in a row make one stem; a stem after stem and answer starts a new question',
    lines: ['题目：第一行', '题目：第二行', '答案：甲', '题目：下一题', '答案：乙'],
    questions: [
      { stem: '第一行\n第二行', answer: '甲' },
      { line: 4, stem: '下一题' },
    ],
  },
  {
    reason: 'a type line and a numbered line make one question; its type issues point at the type line',
    lines: ['题型：单选题', '1. 哪个大', '答案：A'],
    questions: [
      {
        type: 'single_choice',
        line: 2,
        issues: ['error@1 题型已经明确为选择题，但识别到的选项不足两个；请在审查页补全选项。'],
      },
    ],
  },
  {
    reason: 'an unknown type label directly followed by a separator leaves nothing behind',
    lines: ['题型：单选题（2分）', '---'],
    questions: [],
  },
  {
    reason: 'an unknown type label warns and the type is inferred',
    lines: ['题型：选择', '题目：甲', '答案：乙'],
    questions: [
      {
        type: 'short_answer',
        issues: ['warning@1 无法识别题型“选择”，将根据选项和答案自动判断。', `warning@1 ${NO_TYPE('简答题')}`],
      },
    ],
  },
  {
    reason: 'an explicit choice keeps its empty option and names it',
    lines: ['题型：多选题', '题目：甲', 'A. 一', 'B. 二', 'C.', '答案：AB'],
    questions: [
      {
        type: 'multiple_choice',
        options: ['一', '二', ''],
        issues: ['error@1 选项 C 没有内容，请在审查页补充或删除该选项。'],
      },
    ],
  },
  {
    reason: 'a default option form is taken while compatibility is on',
    lines: ['题目：甲', 'a) 内容', 'B) 其他', '答案：A'],
    questions: [{ type: 'single_choice', options: ['内容', '其他'] }],
  },
  {
    reason: 'without compatibility the default option form and ===== are plain lines',
    lines: ['题目：甲', 'a) 内容', '=====', '答案：A'],
    config: { compatibleDefaultMarkers: false },
    questions: [{ stem: '甲\na) 内容\n=====' }],
  },
  {
    reason: 'a true-or-false answer that is no known value is kept and flagged',
    lines: ['题型：判断题', '题目：甲', '答案：也许'],
    questions: [
      {
        type: 'true_false',
        answer: '也许',
        issues: ['error@1 判断题答案无法识别，请使用“正确/错误”“对/错”“T/F”或“A/B”。'],
      },
    ],
  },
  {
    reason: 'a stem and answer missing are errors with the configured markers',
    lines: ['【题干】', 'A. 一', '【答案】'],
    config: { stemMarker: '【题干】', answerMarker: '【答案】', compatibleDefaultMarkers: false },
    questions: [
      {
        issues: [
          `warning@1 ${NO_TYPE('简答题')}`,
          'error@1 没有识别到“【题干】”后的题干内容。',
          'error@1 没有识别到“【答案】”后的答案内容。',
          'warning@1 当前题型不是选择题，但识别到了选项，请在审查页确认题型。',
        ],
      },
    ],
  },
  {
    reason: 'a letter answer without two options warns that it looks like a choice',
    lines: ['题目：甲', 'A. 一', '答案：A'],
    questions: [
      {
        type: 'short_answer',
        options: [],
        issues: [
          `warning@1 ${NO_TYPE('简答题')}`,
          'warning@1 答案看起来像选择题编号，但没有识别到至少两个非空选项，暂时按简答题处理。',
          'warning@1 当前题型不是选择题，但识别到了选项，请在审查页确认题型。',
        ],
      },
    ],
  },
  { reason: 'a blank document gives nothing at all', lines: ['', '   ', ''], questions: [], global: [] },
];

describe('recognizeDocumentQuestions', () => {
  it.each(cases)('$reason', ({ lines, config: change, questions, global }) => {
    const result = summary(recognizeDocumentQuestions(documentOf(lines), config(change)));
    expect(result.questions).toMatchObject(questions);
    if (global) expect(result.global).toEqual(global);
  });

  it('cuts a paragraph at its hard breaks and text line breaks into lines of their own', () => {
    const source = documentOf([]);
    source.document = {
      type: 'doc',
      content: [paragraph(text('题目：A'), { type: 'hardBreak' }, text('B. 选项\nC. 其他\n答案：B'))],
    };
    source.plainText = '题目：A\nB. 选项\nC. 其他\n答案：B';
    const result = recognizeDocumentQuestions(source);
    expect(result.sourceBlockCount).toBe(4);
    expect(summary(result).questions).toMatchObject([{ stem: 'A', options: ['选项', '其他'], answer: 'B' }]);
  });

  it('reads the plain text when the value is no editor document', () => {
    const source: RichContentApi = { schemaVersion: 1, html: '', plainText: '题目：甲\r\n答案：乙' };
    expect(summary(recognizeDocumentQuestions(source)).questions).toMatchObject([{ stem: '甲', answer: '乙' }]);
  });

  it('strips only text, keeping formulas and the marks of what remains', () => {
    const source = documentOf(['答案：x']);
    source.document = {
      type: 'doc',
      content: [
        paragraph(
          text('题目：'),
          { type: 'text', text: '求 ', marks: [{ type: 'bold' }] },
          {
            type: 'mathNode',
            attrs: { latex: 'x^2' },
          },
        ),
        paragraph(text('答案：x')),
      ],
    };
    const [question] = recognizeDocumentQuestions(source).questions;
    expect(question.draft.stem.html).toBe(
      '<p><strong>求 </strong><span class="math-node" data-latex="x^2">x^2</span></p>',
    );
  });
});

describe('richContentFromNodes', () => {
  it('escapes text and attributes and writes each node kind', () => {
    const nodes: JSONContent[] = [
      paragraph({
        type: 'text',
        text: `<a & "b" 'c'>`,
        marks: [{ type: 'bold' }, { type: 'link', attrs: { href: 'x?a=1&b="2"' } }, { type: 'highlight' }],
      }),
      paragraph({
        type: 'image',
        attrs: { src: null, alt: '"图"', title: '', resourceId: 'r1', nodeId: 'n1', width: 320, height: true },
      }),
      paragraph({ type: 'mathNode', attrs: { latex: 'a<b' } }),
      { type: 'heading', attrs: { level: 9 }, content: [text('h')] },
      { type: 'orderedList', attrs: { start: 3 }, content: [{ type: 'listItem', content: [paragraph(text('i'))] }] },
      { type: 'codeBlock', content: [text('x&y')] },
      { type: 'table', content: [{ type: 'tableRow', content: [{ type: 'tableCell', content: [paragraph()] }] }] },
      paragraph(text('   ')),
    ];
    const value = richContentFromNodes(nodes);
    expect(value.html).toBe(
      '<p><a href="x?a=1&amp;b=&quot;2&quot;"><strong>&lt;a &amp; &quot;b&quot; &#39;c&#39;&gt;</strong></a></p>' +
        '<p><img alt="&quot;图&quot;" data-resource-id="r1" data-node-id="n1" width="320" height></p>' +
        '<p><span class="math-node" data-latex="a&lt;b">a&lt;b</span></p>' +
        '<h6>h</h6><ol start="3"><li><p>i</p></li></ol><pre><code>x&amp;y</code></pre>' +
        '<table><tbody><tr><td><p></p></td></tr></tbody></table>',
    );
    expect(value.plainText).toBe(`<a & "b" 'c'>\n"图"\na<b\nh\ni\nx&y`);
    expect((value.document as JSONContent).content).toHaveLength(7);
  });

  it('gives the empty rich content when no node has content', () => {
    expect(richContentFromNodes([paragraph(), paragraph(text(' \u3000'))])).toMatchObject({
      html: '',
      plainText: '',
      document: { type: 'doc', content: [{ type: 'paragraph' }] },
    });
  });
});
