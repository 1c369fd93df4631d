// Recognition runs on the UI thread when an import starts: 10,000 paragraphs should cost at
// most about 12 times 1,000, also with the answers gathered in an answer part at the end.
import { bench, describe } from 'vitest';
import type { ImportLine } from '@/views/wordImport/importLines';
import { recognizeImportQuestions } from '@/views/wordImport/importRecognition';

const line = (text: string): ImportLine => ({ paragraphIndex: 0, text, images: [], imagePositions: [], tables: [] });

function documentOf(paragraphs: number): ImportLine[] {
  const questions = Math.floor(paragraphs / 4);
  const lines: ImportLine[] = [line('一、选择题')];
  for (let n = 1; n <= questions; n += 1) {
    lines.push(
      line(`${n}. 第 ${n} 题：下列关于函数 f(x) = x² + ${n} 的说法中，正确的是哪一项？`),
      line('A. 单调递增 B. 关于 y 轴对称'),
      line('C. 最小值在 x = 0 处取得 D. 没有零点'),
    );
  }
  lines.push(line('参考答案'));
  for (let n = 1; n <= questions; n += 1) lines.push(line(`${n}. ${n % 2 === 0 ? 'B' : 'BC'}`));
  return lines;
}

describe('recognizeImportQuestions', () => {
  const small = documentOf(1_000);
  const large = documentOf(10_000);
  bench('1,000 paragraphs', () => void recognizeImportQuestions(small, []));
  bench('10,000 paragraphs', () => void recognizeImportQuestions(large, []));
});
