import { describe, expect, it } from 'vitest';
import { clampRange } from '@/components/richText/editorCommands';
import { FORMULA_TEMPLATES, clampTableSize } from '@/components/richText/editorDialogs';
import { clampImageWidth } from '@/components/richText/imageNodeView';

describe('formula templates', () => {
  const apply = (id: string, input: string) => FORMULA_TEMPLATES.find((template) => template.id === id)!.apply(input);
  it.each([
    ['superscript', '', 'x^{2}'],
    ['superscript', ' a ', 'a^{2}'],
    ['subscript', '', 'x_{1}'],
    ['subscript', 'a', 'a_{1}'],
    ['fraction', '', '\\frac{a}{b}'],
    ['fraction', ' x+1 ', '\\frac{x+1}{b}'],
    ['root', '  ', '\\sqrt{x}'],
    ['root', 'y', '\\sqrt{y}'],
    ['plusMinus', '', '\\pm'],
    ['plusMinus', 'a', 'a\\pm'],
    ['multiply', '', '\\times'],
    ['multiply', 'a', 'a\\times'],
    ['divide', '', '\\div'],
    ['divide', 'a', 'a\\div'],
  ])('%s of "%s" gives %s', (id, input, expected) => {
    expect(apply(id, input)).toBe(expected);
  });

  it('shows the buttons in order', () => {
    expect(FORMULA_TEMPLATES.map((template) => template.label)).toEqual([
      '上标',
      '下标',
      '分数',
      '根号',
      '±',
      '×',
      '÷',
    ]);
  });
});

describe('clamps', () => {
  it.each([
    [0, 1, 'zero counts as one'],
    [25, 10, 'at most ten'],
    [-3, 1, 'at least one'],
    [3.7, 3, 'whole rows only'],
    [null, 1, 'an emptied field'],
    ['abc', 1, 'not a number'],
    [10, 10, 'the upper bound itself'],
  ])('table size %s gives %s (%s)', (value, expected, _reason) => {
    expect(clampTableSize(value)).toBe(expected);
  });

  it.each([
    [10, 500, 40, 'below 40 pixels gives 40'],
    [900, 500, 500, 'beyond the writing area gives its width'],
    [2000, 0, 1600, 'an unknown area allows 1600'],
    [123.6, 500, 124, 'rounded'],
  ])('image width %s in %s gives %s (%s)', (width, area, expected, _reason) => {
    expect(clampImageWidth(width, area)).toBe(expected);
  });

  it.each([
    [{ from: -5, to: 3 }, 10, { from: 0, to: 3 }],
    [{ from: 4, to: 2 }, 10, { from: 4, to: 4 }],
    [{ from: 12, to: 40 }, 10, { from: 10, to: 10 }],
    [{ from: Number.NaN, to: 5 }, 10, { from: 0, to: 5 }],
  ])('range %o in a document of %s gives %o', (range, size, expected) => {
    expect(clampRange(range, size)).toEqual(expected);
  });
});
