import { describe, expect, it } from 'vitest';
import { chineseNumeral } from '@/shared/numerals';
import {
  buildEditorOptions,
  DEFAULT_CANVAS_OPTIONS,
  formulaElement,
  fnv1a32Hex,
  optionLetter,
  PAPER_CANVAS_EDITOR_ID,
  sectionHeading,
  sectionName,
} from '@/views/papers/layout/paperDocument';
import { a4Page } from './support/templatePage';

describe('paper document rules', () => {
  it('hashes UTF-16 units with FNV-1a', () => {
    expect(fnv1a32Hex('a')).toBe('e40c292c');
    expect(fnv1a32Hex('中')).toBe('28619638');
    expect(fnv1a32Hex('')).toBe('811c9dc5');
  });

  it('numbers, names and letters sections and options', () => {
    expect([1, 10, 11, 20, 99, 100].map(chineseNumeral)).toEqual(['一', '十', '十一', '二十', '九十九', '100']);
    const names = new Map([['custom_x', '计算题']]);
    expect(
      ['single_choice', 'multiple_choice', 'fill_blank', 'true_false', 'short_answer', 'custom_x', 'gone'].map((c) =>
        sectionName(c, names),
      ),
    ).toEqual(['选择题', '多项选择题', '填空题', '判断题', '简答题', '计算题', 'gone']);
    expect(sectionHeading(11, '选择题', 3)).toBe('十一、选择题：本题共3个小题，每小题      分。共      分。\n');
    expect([0, 1, 25].map(optionLetter)).toEqual(['A', 'B', 'Z']);
  });

  it('builds page options from a chosen size or a template page', () => {
    expect(buildEditorOptions(null, null)).toEqual(DEFAULT_CANVAS_OPTIONS);
    const a5Landscape = buildEditorOptions(null, { widthMm: 210, heightMm: 148 });
    expect(a5Landscape).toMatchObject({ width: 559, height: 794, paperDirection: 'horizontal' });
    // A 200 x 200 px template page falls back to A4 but keeps its margins, limited to 40 %.
    const tiny = buildEditorOptions(
      { page: a4Page({ widthTwips: 3000, heightTwips: 3000, marginTopTwips: 7200 }) },
      null,
    );
    expect(tiny).toMatchObject({ width: 794, height: 1123 });
    expect(tiny.margins).toEqual([449, 120, 96, 120]);
    // Margins of a template's own landscape page go to the editor turned; an upright template's
    // margins on a page the teacher turned stay as they are, for the editor turns them itself.
    const margins = { marginTopTwips: 1440, marginRightTwips: 1800, marginBottomTwips: 720, marginLeftTwips: 360 };
    const turned: [string, Parameters<typeof a4Page>[0], { widthMm: number; heightMm: number } | null, number[]][] = [
      ['upright', margins, null, [96, 120, 48, 24]],
      ['upright, turned by the teacher', margins, { widthMm: 420, heightMm: 297 }, [96, 120, 48, 24]],
      ['landscape', { ...margins, widthTwips: 16838, heightTwips: 11906 }, null, [24, 96, 120, 48]],
      [
        'landscape, set upright',
        { ...margins, widthTwips: 16838, heightTwips: 11906 },
        { widthMm: 210, heightMm: 297 },
        [24, 96, 120, 48],
      ],
    ];
    for (const [reason, page, setup, expected] of turned) {
      expect(buildEditorOptions({ page: a4Page(page) }, setup).margins, reason).toEqual(expected);
    }
    const columns = buildEditorOptions(
      { page: a4Page({ columnCount: 9.4, columnGapTwips: -5 }), pageNumberFormat: '第{pageNo}页' },
      null,
    );
    expect(columns.column).toEqual({ count: 8, gap: 0, separator: false });
    expect(columns.pageNumber).toMatchObject({ disabled: false, format: '第{pageNo}页', size: 13, bottom: 66 });
  });

  it('gives formula elements stable ids only with a reference', () => {
    const reference = { kind: 'paper-formula', paperItemId: 'i1', contentSlot: 'stem', ordinal: 2 } as const;
    const element = formulaElement('x', reference);
    expect(element.id).toBe(`paper-formula-${fnv1a32Hex('i1|stem||2')}`);
    expect(element.externalId).toBe('paper-formula:i1:stem:2');
    expect(formulaElement('x', null).id).toBeUndefined();
    expect(PAPER_CANVAS_EDITOR_ID).toBe('kevrano-paper-canvas');
  });
});
