// The rules of PlainTable: Element Plus's table, drawn as plain markup. They follow that table's own
// rules, so that the columns, the selection and its header box behave as they did with it.

export interface PlainTableColumn {
  /** The name of the slot that draws the column's cells. */
  key: string;
  label: string;
  /** A fixed width in pixels. */
  width?: number;
  /** The least width of a column that shares the room left over (80 when not given). */
  minWidth?: number;
  /** Given to the column's header and body cells. */
  className?: string;
}

const DEFAULT_MIN_WIDTH = 80;

export interface ColumnLayout {
  /** One width per column, in pixels. */
  widths: number[];
  /** The width of the header's and the body's tables. */
  tableWidth: number;
  /** The columns are wider than the table's box: the body scrolls sideways. */
  scrollX: boolean;
}

const leastWidth = (column: PlainTableColumn) => column.width ?? column.minWidth ?? DEFAULT_MIN_WIDTH;

/**
 * The columns' widths in a table `boxWidth` wide: fixed columns keep theirs; the others share what
 * is left in proportion to their least widths (the first one takes the rounding), or keep their
 * least widths when there is nothing left.
 */
export function columnLayout(columns: readonly PlainTableColumn[], boxWidth: number): ColumnLayout {
  const least = columns.reduce((sum, column) => sum + leastWidth(column), 0);
  const flexible = columns
    .map((column, index) => ({ column, index }))
    .filter(({ column }) => column.width === undefined);
  const widths = columns.map(leastWidth);
  if (flexible.length === 0 || least > boxWidth) return { widths, tableWidth: least, scrollX: least > boxWidth };
  const room = boxWidth - least;
  const perPixel = room / flexible.reduce((sum, { column }) => sum + leastWidth(column), 0);
  let givenToOthers = 0;
  for (const { column, index } of flexible.slice(1)) {
    const extra = Math.floor(leastWidth(column) * perPixel);
    givenToOthers += extra;
    widths[index] += extra;
  }
  widths[flexible[0].index] += room - givenToOthers;
  return { widths, tableWidth: boxWidth, scrollX: false };
}

export interface HeaderBox {
  checked: boolean;
  indeterminate: boolean;
  disabled: boolean;
}

/** The header's selection box: ticked when every row is, half-ticked when some are. */
export function headerBox(selectedCount: number, rowCount: number): HeaderBox {
  const all = rowCount > 0 && selectedCount >= rowCount;
  return { checked: all, indeterminate: selectedCount > 0 && !all, disabled: rowCount === 0 };
}

type Keyed = Record<string, unknown>;

/** The selection with the row ticked or unticked: a ticked row joins at the end. */
export function toggledRow<R extends Keyed>(selection: readonly R[], row: R, key: string, ticked: boolean): R[] {
  const rest = selection.filter((chosen) => chosen[key] !== row[key]);
  return ticked ? [...rest, row] : rest;
}

/** The header box clicked: every row when some are not ticked yet (kept rows first), else none. */
export function toggledAll<R extends Keyed>(selection: readonly R[], rows: readonly R[], key: string): R[] {
  const chosen = new Set(selection.map((row) => row[key]));
  if (rows.every((row) => chosen.has(row[key]))) return [];
  return [...selection, ...rows.filter((row) => !chosen.has(row[key]))];
}

/** New rows shown: the selected rows that are still among them, or null when that is all of them. */
export function keptSelection<R extends Keyed>(selection: readonly R[], rows: readonly R[], key: string): R[] | null {
  const shown = new Set(rows.map((row) => row[key]));
  const kept = selection.filter((row) => shown.has(row[key]));
  return kept.length === selection.length ? null : kept;
}
