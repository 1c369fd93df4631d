// @vitest-environment happy-dom
// Building the layout document of 100 and of 1,000 items: the larger paper should cost at most
// about ten times the smaller (target: 1,000 / 100 ≤ 12×), read off the summary's ratio.
import { bench, describe } from 'vitest';
import type { PaperApi, QuestionApi, QuestionTypeApi } from '@/shared/api';
import { convertHtml } from '@/views/papers/layout/canvasEditor';
import { buildPaperDocument } from '@/views/papers/layout/paperDocument';

const rich = (html: string, plainText: string) => ({ schemaVersion: 1, html, plainText });

function paperOf(count: number): PaperApi {
  const types = ['single_choice', 'fill_blank', 'short_answer'];
  const items = Array.from({ length: count }, (_, position) => {
    const snapshot = {
      id: `q${position}`,
      type: types[position % types.length],
      stem: rich(
        `<p>第 ${position} 题：已知 <span class="math-node" data-latex="x^2+${position}" data-node-id="n${position}">x</span>，求值。</p>`,
        `第 ${position} 题：已知 \\(x^2+${position}\\)，求值。`,
      ),
      options: ['甲', '乙', '丙', '丁'].map((text, index) => ({
        id: `o${position}-${index}`,
        position: index,
        content: rich(`<p>${text}</p>`, text),
      })),
      answer: rich('<p>甲</p>', '甲'),
      explanation: rich('<p>因为……</p>', '因为……'),
      updatedAt: 1,
      contentVersion: 1,
    } as unknown as QuestionApi;
    return { id: `i${position}`, sourceQuestionId: `q${position}`, position, snapshot };
  });
  return { title: '期末测试', exportContentMode: 'paper_answers_explanations', items } as unknown as PaperApi;
}

const TYPES = [
  { code: 'single_choice', name: '单选', sortOrder: 1 },
  { code: 'fill_blank', name: '填空', sortOrder: 2 },
] as QuestionTypeApi[];
const small = paperOf(100);
const large = paperOf(1000);

describe('buildPaperDocument', () => {
  bench(
    '100 items',
    () => {
      buildPaperDocument(small, null, new Map(), TYPES, convertHtml);
    },
    { iterations: 20, time: 0 },
  );
  bench(
    '1,000 items',
    () => {
      buildPaperDocument(large, null, new Map(), TYPES, convertHtml);
    },
    { iterations: 5, time: 0 },
  );
});
