import { describe, expect, it } from 'vitest';
import { formulaPieces } from '@/components/questions/questionText';

describe('formulaPieces', () => {
  it.each([
    ['plain text', '没有公式', [{ text: '没有公式' }]],
    [
      'a formula between texts',
      '已知函数 \\(f\\left(x\\right)=x^{2}\\) 的图像',
      [{ text: '已知函数 ' }, { latex: 'f\\left(x\\right)=x^{2}' }, { text: ' 的图像' }],
    ],
    ['two formulas side by side', '\\(a\\)\\(b\\)', [{ latex: 'a' }, { latex: 'b' }]],
    ['an opening without its end', '求 \\(a 的值', [{ text: '求 \\(a 的值' }]],
    ['nothing', '', []],
  ])('cuts %s', (_name, text, pieces) => {
    expect(formulaPieces(text)).toEqual(pieces);
  });
});
