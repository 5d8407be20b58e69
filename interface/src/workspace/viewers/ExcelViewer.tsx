// Spreadsheet sheets as tables, with a tab per sheet when there are several.
// Only the rows and columns in view are drawn: a sheet of a hundred thousand
// rows is as quick to show and scroll as one of ten. Every row has one
// height and every column a width set from its longest text, so what is not
// drawn still takes its room and the scroll bars tell the sheet's size.
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useLanguage } from '../../shell/i18n';
import type { CellValue, SheetData } from '../kinds';
import { columnLetters } from './columnLetters';

export interface ExcelViewerProps {
  sheets: SheetData[];
}

/** A row's height before one is drawn (one line of 12px text with its padding and border); the drawn one's is used after. */
const ROW_HEIGHT = 25;
const CHAR_WIDTH = 7.3;
const CELL_PADDING = 21;
const MIN_COLUMN = 48;
const MAX_COLUMN = 300;
/** Rows and columns drawn past each edge of the view, so a scroll shows drawn cells before the next frame. */
const OVERSCAN_ROWS = 10;
const OVERSCAN_PX = 400;
/** The view's size before it has been laid out (and in a page that lays nothing out). */
const FALLBACK_VIEW = { width: 1600, height: 1000 };

function cellText(value: CellValue | undefined): string {
  if (value === null || value === undefined) return '';
  return String(value);
}

function rowCountOf(sheet: SheetData): number {
  return sheet.rowCount ?? sheet.rows.length;
}

function columnCountOf(sheet: SheetData): number {
  if (sheet.columnCount !== undefined) return sheet.columnCount;
  let count = 0;
  for (const row of sheet.rows) if (row) count = Math.max(count, row.length);
  return count;
}

interface Columns {
  /** Left edge of each column after the row numbers, and one past the last. */
  edges: number[];
  numberWidth: number;
}

function measureColumns(sheet: SheetData, count: number): Columns {
  const longest = new Array<number>(count).fill(0);
  for (const row of sheet.rows) {
    row?.forEach((value, c) => {
      const length = cellText(value).length;
      if (length > longest[c]) longest[c] = length;
    });
  }
  const edges = [0];
  for (let c = 0; c < count; c++) {
    const label = columnLetters(sheet.firstColumn + c).length;
    const width = Math.min(MAX_COLUMN, Math.max(MIN_COLUMN, Math.ceil(Math.max(longest[c], label) * CHAR_WIDTH) + CELL_PADDING));
    edges.push(edges[c] + width);
  }
  const numberWidth = Math.max(MIN_COLUMN, Math.ceil(String(sheet.firstRow + rowCountOf(sheet)).length * CHAR_WIDTH) + CELL_PADDING);
  return { edges, numberWidth };
}

/** The first index whose edge lies past `x`, less one: the column at `x`. */
function columnAt(edges: number[], x: number): number {
  let low = 0;
  let high = edges.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (edges[middle] <= x) low = middle;
    else high = middle - 1;
  }
  return Math.min(low, Math.max(0, edges.length - 2));
}

function SheetGrid({ sheet }: { sheet: SheetData }) {
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, left: 0, ...FALLBACK_VIEW });
  const [rowHeight, setRowHeight] = useState(ROW_HEIGHT);
  const rowCount = rowCountOf(sheet);
  const columnCount = columnCountOf(sheet);
  const { edges, numberWidth } = useMemo(() => measureColumns(sheet, columnCount), [sheet, columnCount]);

  const measure = useCallback(() => {
    const box = scroller.current;
    if (!box) return;
    const width = box.clientWidth || FALLBACK_VIEW.width;
    const height = box.clientHeight || FALLBACK_VIEW.height;
    setView((old) =>
      old.top === box.scrollTop && old.left === box.scrollLeft && old.width === width && old.height === height
        ? old
        : { top: box.scrollTop, left: box.scrollLeft, width, height },
    );
  }, []);

  useLayoutEffect(() => {
    const box = scroller.current;
    if (!box) return;
    box.scrollTop = 0;
    box.scrollLeft = 0;
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(box);
    return () => observer?.disconnect();
  }, [sheet, measure]);

  // The spacers stand for rows of the drawn rows' height, whatever the fonts make of it.
  useLayoutEffect(() => {
    const drawn = scroller.current?.querySelector<HTMLElement>('tbody tr:not(.excel-spacer)')?.getBoundingClientRect().height;
    if (drawn && Math.abs(drawn - rowHeight) > 0.01) setRowHeight(drawn);
  });

  if (rowCount === 0) {
    return <div ref={scroller} className="excel-scroll"><table className="excel-table"><tbody /></table></div>;
  }

  const firstRow = Math.max(0, Math.floor(view.top / rowHeight) - OVERSCAN_ROWS);
  const lastRow = Math.min(rowCount - 1, Math.ceil((view.top + view.height) / rowHeight) + OVERSCAN_ROWS);
  const firstColumn = columnAt(edges, Math.max(0, view.left - OVERSCAN_PX));
  const lastColumn = columnAt(edges, view.left + view.width + OVERSCAN_PX);
  const before = edges[firstColumn];
  const after = edges[columnCount] - edges[lastColumn + 1];
  const shownColumns: number[] = [];
  for (let c = firstColumn; c <= lastColumn; c++) shownColumns.push(c);
  const shownRows: number[] = [];
  for (let r = firstRow; r <= lastRow; r++) shownRows.push(r);
  // Columns left out at either side keep their room as one spacer column each.
  const spacer = (width: number, key: string, Tag: 'th' | 'td') => (width > 0 ? <Tag key={key} className="excel-spacer" aria-hidden="true" /> : null);

  return (
    <div ref={scroller} className="excel-scroll" onScroll={measure}>
      <table className="excel-table" style={{ width: numberWidth + edges[columnCount] }}>
        <colgroup>
          <col style={{ width: numberWidth }} />
          {before > 0 && <col style={{ width: before }} />}
          {shownColumns.map((c) => (
            <col key={c} style={{ width: edges[c + 1] - edges[c] }} />
          ))}
          {after > 0 && <col style={{ width: after }} />}
        </colgroup>
        <thead>
          <tr>
            <th className="excel-row-num">#</th>
            {spacer(before, 'before', 'th')}
            {shownColumns.map((c) => (
              <th key={c}>{columnLetters(sheet.firstColumn + c)}</th>
            ))}
            {spacer(after, 'after', 'th')}
          </tr>
        </thead>
        <tbody>
          {firstRow > 0 && <tr className="excel-spacer" aria-hidden="true" style={{ height: firstRow * rowHeight }} />}
          {shownRows.map((r) => {
            const row = sheet.rows[r];
            const colours = sheet.colours?.[r];
            return (
              <tr key={r}>
                <td className="excel-row-num">{sheet.firstRow + r + 1}</td>
                {spacer(before, 'before', 'td')}
                {shownColumns.map((c) => {
                  const text = cellText(row?.[c]);
                  return (
                    <td
                      key={c}
                      title={text.length * CHAR_WIDTH + CELL_PADDING > MAX_COLUMN ? text : undefined}
                      style={colours?.[c] ? { color: colours[c] } : undefined}
                    >
                      {text}
                    </td>
                  );
                })}
                {spacer(after, 'after', 'td')}
              </tr>
            );
          })}
          {lastRow < rowCount - 1 && <tr className="excel-spacer" aria-hidden="true" style={{ height: (rowCount - 1 - lastRow) * rowHeight }} />}
        </tbody>
      </table>
    </div>
  );
}

export default function ExcelViewer({ sheets }: ExcelViewerProps) {
  const { t } = useLanguage();
  const [shown, setShown] = useState({ sheets, index: 0 });
  // A different sheet list starts again from its first sheet.
  const index = shown.sheets === sheets ? shown.index : 0;
  if (shown.sheets !== sheets) setShown({ sheets, index: 0 });

  if (sheets.length === 0) return <div className="viewer-notice">{t('viewer.emptyWorkbook')}</div>;

  const sheet = sheets[Math.min(index, sheets.length - 1)];

  return (
    <div className="excel-view">
      {sheets.length > 1 && (
        <div className="excel-tabs" role="tablist">
          {sheets.map((entry, i) => (
            <button
              key={`${i}-${entry.name}`}
              type="button"
              role="tab"
              aria-selected={i === index}
              className={`excel-tab${i === index ? ' active' : ''}`}
              onClick={() => setShown({ sheets, index: i })}
            >
              {entry.name}
            </button>
          ))}
        </div>
      )}
      <SheetGrid key={index} sheet={sheet} />
    </div>
  );
}
