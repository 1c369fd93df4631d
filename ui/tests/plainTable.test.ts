import { describe, expect, it } from 'vitest';
import {
  columnLayout,
  headerBox,
  keptSelection,
  toggledAll,
  toggledRow,
  type PlainTableColumn,
} from '@/components/plainTableRules';
import { LIST_COLUMNS } from '@/views/questions/questionBankRules';

const bankColumns: PlainTableColumn[] = [{ key: '', label: '', width: 40 }, ...LIST_COLUMNS];

describe('plain table columns', () => {
  it.each([
    // The bank list at the width Element Plus's own table drew it with these widths.
    { box: 1136, widths: [40, 332, 72, 165, 115, 106, 106, 200], tableWidth: 1136, scrollX: false },
    // Exactly the least widths: nothing to share.
    { box: 894, widths: [40, 200, 72, 100, 70, 106, 106, 200], tableWidth: 894, scrollX: false },
    // Narrower than the least widths: the columns keep them and the body scrolls sideways.
    { box: 600, widths: [40, 200, 72, 100, 70, 106, 106, 200], tableWidth: 894, scrollX: true },
    // Before the first measurement.
    { box: 0, widths: [40, 200, 72, 100, 70, 106, 106, 200], tableWidth: 894, scrollX: true },
  ])('shares a $box px box in proportion to the least widths', ({ box, widths, tableWidth, scrollX }) => {
    expect(columnLayout(bankColumns, box)).toEqual({ widths, tableWidth, scrollX });
  });

  it('gives a lone flexible column all that is left, and an unknown least width counts as 80', () => {
    expect(
      columnLayout(
        [
          { key: 'a', label: '', width: 40 },
          { key: 'b', label: '' },
        ],
        300,
      ).widths,
    ).toEqual([40, 260]);
    expect(columnLayout([{ key: 'b', label: '' }], 50)).toEqual({ widths: [80], tableWidth: 80, scrollX: true });
    expect(columnLayout([{ key: 'a', label: '', width: 40 }], 300)).toEqual({
      widths: [40],
      tableWidth: 40,
      scrollX: false,
    });
  });
});

describe('plain table selection', () => {
  const rows = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];

  it.each([
    { selected: 0, count: 0, box: { checked: false, indeterminate: false, disabled: true } },
    { selected: 0, count: 3, box: { checked: false, indeterminate: false, disabled: false } },
    { selected: 2, count: 3, box: { checked: false, indeterminate: true, disabled: false } },
    { selected: 3, count: 3, box: { checked: true, indeterminate: false, disabled: false } },
  ])('header box with $selected of $count rows ticked', ({ selected, count, box }) => {
    expect(headerBox(selected, count)).toEqual(box);
  });

  it('ticks a row at the end and unticks it wherever it is', () => {
    expect(toggledRow([rows[2]], rows[0], 'id', true)).toEqual([rows[2], rows[0]]);
    expect(toggledRow([rows[0], rows[2]], { id: 'a' }, 'id', false)).toEqual([rows[2]]);
    expect(toggledRow([rows[0]], rows[0], 'id', true)).toEqual([rows[0]]);
  });

  it('the header box ticks every row, the ticked ones first, or unticks all once every row is', () => {
    expect(toggledAll([rows[1]], rows, 'id')).toEqual([rows[1], rows[0], rows[2]]);
    expect(toggledAll([], rows, 'id')).toEqual(rows);
    expect(toggledAll([rows[2], rows[0], rows[1]], rows, 'id')).toEqual([]);
  });

  it('keeps the ticked rows that new rows still show, as they were ticked', () => {
    type Versioned = { id: string; version?: number };
    const ticked: Versioned = { id: 'b', version: 1 };
    const before: Versioned[] = [rows[0], ticked];
    expect(keptSelection(before, [{ id: 'b', version: 2 }], 'id')).toEqual([ticked]);
    expect(keptSelection([ticked], [{ id: 'b' }, { id: 'x' }], 'id')).toBeNull();
    expect(keptSelection([], [], 'id')).toBeNull();
  });
});
