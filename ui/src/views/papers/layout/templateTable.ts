// A template's table as the paged editor's table element: its grid fitted to the text width, rows
// at least as high as the template says, cells with their spans, shading, paragraphs and the
// tables nested in them, each a table element inside its cell. The document builder hands in how
// a template style reads, as a partial element.

/** The property markup of a cell's paragraph, as the document builder reads styles. */
export interface TableParagraphStyle {
  paragraphProperties?: string | null;
  runProperties?: string | null;
}

/** A picture of a cell paragraph, at its place in the paragraph's text (in code points). */
export interface TemplatePicture {
  charOffset?: number | null;
  mimeType?: string | null;
  data?: string | null;
  widthPx?: number | null;
  heightPx?: number | null;
}

export interface TemplateTableCell {
  columnSpan?: number | null;
  rowSpan?: number | null;
  widthTwips?: number | null;
  verticalAlignment?: string | null;
  fill?: string | null;
  paragraphs?:
    { text?: string | null; style?: TableParagraphStyle | null; pictures?: TemplatePicture[] | null }[] | null;
  /** Tables inside the cell, each after that many of its paragraphs. */
  tables?: { afterParagraphs?: number | null; table?: TemplateTable | null }[] | null;
}

export interface TemplateTableRow {
  heightTwips?: number | null;
  exactHeight?: boolean | null;
  cells?: TemplateTableCell[] | null;
}

export interface TemplateTable {
  columnWidthsTwips?: number[] | null;
  alignment?: string | null;
  borders?: string | null;
  rows?: TemplateTableRow[] | null;
}

export type StyleReader<E> = (style: TableParagraphStyle | null | undefined) => E;

interface PictureElement {
  value: string;
  type: 'image';
  width: number;
  height: number;
}

type CellElement<E> = (E & { value: string }) | PictureElement | TableElement<E>;

export interface TableElement<E> {
  value: '';
  type: 'table';
  colgroup: { width: number }[];
  trList: {
    height: number;
    minHeight: number;
    tdList: {
      colspan: number;
      rowspan: number;
      value: CellElement<E>[];
      verticalAlign?: string;
      backgroundColor?: string;
    }[];
  }[];
  borderType: string;
  translateX?: number;
}

/**
 * The editor raises every row to its smallest row height (42 px unless told): a template's grid
 * keeps its own heights, as Word lays them out, so that the canvas paginates as the export does.
 */
export const TEMPLATE_TABLE_MIN_ROW_PX = 1;
const MIN_COLUMN_PX = 16;
/** The editor's cell padding on the left and the right, which a nested table must fit between. */
const CELL_PADDING_PX = 10;
const BORDER_TYPES: Record<string, string> = { all: 'all', none: 'empty', outer: 'external', inner: 'internal' };
const VERTICAL: Record<string, string> = { top: 'top', center: 'middle', bottom: 'bottom' };

const twipsToPx = (twips: number) => (twips * 96) / 1440;
const whole = (value: number | null | undefined, low: number) =>
  typeof value === 'number' && Number.isFinite(value) ? Math.max(low, Math.round(value)) : low;

interface PlacedCell {
  cell: TemplateTableCell;
  column: number;
  columnSpan: number;
  rowSpan: number;
}

/** Each cell at its grid column, past the columns that merges from the rows above still hold. */
function placeCells(rows: TemplateTableRow[]): { placed: PlacedCell[][]; covered: boolean[][]; columns: number } {
  const held: number[] = []; // per grid column: the last row a merge from above still holds
  const covered: boolean[][] = rows.map(() => []);
  let columns = 0;
  const placed = rows.map((row, r) => {
    let column = 0;
    return (row.cells ?? []).map((cell) => {
      while ((held[column] ?? -1) >= r) column += 1;
      const columnSpan = whole(cell.columnSpan, 1);
      const rowSpan = Math.min(whole(cell.rowSpan, 1), rows.length - r);
      for (let c = column; c < column + columnSpan; c += 1) {
        held[c] = r + rowSpan - 1;
        for (let below = r; below < r + rowSpan; below += 1) covered[below][c] = true;
      }
      const at = { cell, column, columnSpan, rowSpan };
      column += columnSpan;
      columns = Math.max(columns, column);
      return at;
    });
  });
  return { placed, covered, columns };
}

/** The grid's widths in px, fitted into the text width. */
function columnWidths(table: TemplateTable, columns: number, innerWidth: number): number[] {
  const grid = (table.columnWidthsTwips ?? []).map((twips) => twipsToPx(Math.max(0, twips)));
  let widths =
    grid.length === columns && grid.every((width) => width > 0)
      ? grid
      : Array.from({ length: columns }, () => innerWidth / columns);
  const total = widths.reduce((sum, width) => sum + width, 0);
  if (total > innerWidth) widths = widths.map((width) => (width * innerWidth) / total);
  return widths.map((width) => Math.max(MIN_COLUMN_PX, Math.round(width * 100) / 100));
}

const PICTURE_TYPES = ['image/png', 'image/jpeg'];

function pictureElement(picture: TemplatePicture): PictureElement | null {
  if (!picture.data || !PICTURE_TYPES.includes(picture.mimeType ?? '')) return null;
  return {
    value: `data:${picture.mimeType};base64,${picture.data}`,
    type: 'image',
    width: whole(picture.widthPx, 1),
    height: whole(picture.heightPx, 1),
  };
}

/** A paragraph's text with its pictures at their places, all in the paragraph's style (its alignment too). */
function paragraphValue<E extends object>(
  text: string,
  pictures: readonly TemplatePicture[],
  style: E,
): CellElement<E>[] {
  const characters = Array.from(text);
  const out: CellElement<E>[] = [];
  let from = 0;
  const ordered = [...pictures].sort((a, b) => whole(a.charOffset, 0) - whole(b.charOffset, 0));
  for (const picture of ordered) {
    const element = pictureElement(picture);
    if (!element) continue;
    const at = Math.min(whole(picture.charOffset, 0), characters.length);
    if (at > from) out.push({ ...style, value: characters.slice(from, at).join('') });
    out.push({ ...style, ...element });
    from = Math.max(from, at);
  }
  if (characters.length > from) out.push({ ...style, value: characters.slice(from).join('') });
  return out;
}

function cellValue<E extends object>(
  cell: TemplateTableCell,
  width: number,
  styleOf: StyleReader<E>,
): CellElement<E>[] {
  const value: CellElement<E>[] = [];
  const paragraphs = cell.paragraphs ?? [];
  // A table said to come after more paragraphs than the cell has ends it.
  const tables = (cell.tables ?? []).map((nested) => ({
    after: Math.min(whole(nested.afterParagraphs, 0), paragraphs.length),
    table: nested.table,
  }));
  const tablesAfter = (count: number) => {
    for (const nested of tables) {
      if (nested.after !== count || !nested.table) continue;
      const element = templateTableElement(nested.table, Math.max(MIN_COLUMN_PX, width - CELL_PADDING_PX), styleOf);
      if (element) value.push(element);
    }
  };
  tablesAfter(0);
  paragraphs.forEach((paragraph, index) => {
    const style = styleOf(paragraph.style);
    if (index > 0) value.push({ ...style, value: '\n' });
    value.push(...paragraphValue(paragraph.text ?? '', paragraph.pictures ?? [], style));
    tablesAfter(index + 1);
  });
  return value;
}

/** The table element of a template's table; null when it has no cells. */
export function templateTableElement<E extends object>(
  table: TemplateTable,
  innerWidth: number,
  styleOf: StyleReader<E>,
): TableElement<E> | null {
  const rows = table.rows ?? [];
  const { placed, covered, columns } = placeCells(rows);
  if (columns === 0) return null;
  const colgroup = columnWidths(table, columns, innerWidth).map((width) => ({ width }));
  const trList = rows.map((row, r) => {
    const tdList: TableElement<E>['trList'][number]['tdList'] = placed[r].map(
      ({ cell, column, columnSpan, rowSpan }) => ({
        colspan: columnSpan,
        rowspan: rowSpan,
        value: cellValue(
          cell,
          colgroup.slice(column, column + columnSpan).reduce((sum, c) => sum + c.width, 0),
          styleOf,
        ),
        ...(cell.verticalAlignment && VERTICAL[cell.verticalAlignment]
          ? { verticalAlign: VERTICAL[cell.verticalAlignment] }
          : {}),
        ...(cell.fill && /^[0-9a-fA-F]{6}$/.test(cell.fill) ? { backgroundColor: `#${cell.fill}` } : {}),
      }),
    );
    const height = row.heightTwips ? Math.round(twipsToPx(row.heightTwips)) : TEMPLATE_TABLE_MIN_ROW_PX;
    return { height, minHeight: height, tdList };
  });
  // A row that ends short of the grid (Word's cells after the grid) gets empty cells to its end.
  covered.forEach((row, r) => {
    for (let c = 0; c < columns; c += 1) {
      if (row[c]) continue;
      let end = c;
      while (end < columns && !row[end]) end += 1;
      trList[r].tdList.push({ colspan: end - c, rowspan: 1, value: [] });
      c = end;
    }
  });
  const width = colgroup.reduce((sum, column) => sum + column.width, 0);
  const free = Math.max(0, innerWidth - width);
  const shift =
    table.alignment === 'center' ? free / 2 : table.alignment === 'right' || table.alignment === 'end' ? free : 0;
  return {
    value: '',
    type: 'table',
    colgroup,
    trList,
    borderType: BORDER_TYPES[table.borders ?? 'all'] ?? 'all',
    ...(shift >= 0.5 ? { translateX: Math.round(shift * 100) / 100 } : {}),
  };
}
