// The recognizer runs on the UI thread when the user asks for it: 2,000 questions should take
// well under a second and cost at most about 12 times 200 questions.
import { bench, describe } from 'vitest';
import type { JSONContent } from '@tiptap/core';
import type { RichContentApi } from '@/shared/api';
import { recognizeDocumentQuestions } from '@/views/documentEntry/documentTemplateRecognition';

function documentOf(questionCount: number): RichContentApi {
  const lines: string[] = [];
  for (let n = 1; n <= questionCount; n += 1) {
    lines.push(
      n % 3 === 0 ? '题型：多选题' : '题型：单选题',
      `题目：第 ${n} 题，下列关于函数 f(x) = x² + ${n} 的说法中，正确的是哪一项？请说明理由。`,
      'A. 它在整个实数范围内单调递增',
      'B. 它的图像关于 y 轴对称',
      'C. 它的最小值在 x = 0 处取得',
      'D. 它没有零点',
      n % 3 === 0 ? '答案：B、C' : '答案：B',
      '解析：二次函数的对称轴为 y 轴，开口向上，最小值在顶点处取得。',
      '---',
    );
  }
  const paragraph = (text: string): JSONContent => ({ type: 'paragraph', content: [{ type: 'text', text }] });
  return {
    schemaVersion: 2,
    editor: 'tiptap',
    editorVersion: '3.28.0',
    document: { type: 'doc', content: lines.map(paragraph) },
    html: '',
    plainText: lines.join('\n'),
  };
}

describe('recognizeDocumentQuestions', () => {
  const small = documentOf(200);
  const large = documentOf(2000);
  bench('200 questions', () => void recognizeDocumentQuestions(small));
  bench('2,000 questions', () => void recognizeDocumentQuestions(large));
});
