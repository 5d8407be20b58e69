// Spreadsheet sheets as tables, with a tab per sheet when there are several.
import { useState } from 'react';
import { useLanguage } from '../../shell/i18n';
import type { CellValue, SheetData } from '../kinds';
import { columnLetters } from './columnLetters';

export interface ExcelViewerProps {
  sheets: SheetData[];
}

function cellText(value: CellValue): string {
  if (value === null || value === undefined) return '';
  return String(value);
}

export default function ExcelViewer({ sheets }: ExcelViewerProps) {
  const { t } = useLanguage();
  const [shown, setShown] = useState({ sheets, index: 0 });
  // A different sheet list starts again from its first sheet.
  const index = shown.sheets === sheets ? shown.index : 0;
  if (shown.sheets !== sheets) setShown({ sheets, index: 0 });

  if (sheets.length === 0) return <div className="viewer-notice">{t('viewer.emptyWorkbook')}</div>;

  const sheet = sheets[Math.min(index, sheets.length - 1)];
  const header = sheet.rows[0] ?? [];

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
      <div className="excel-scroll">
        <table className="excel-table">
          {sheet.rows.length > 0 && (
            <thead>
              <tr>
                <th className="excel-row-num">#</th>
                {header.map((_, column) => (
                  <th key={column}>{columnLetters(sheet.firstColumn + column)}</th>
                ))}
              </tr>
            </thead>
          )}
          <tbody>
            {sheet.rows.map((row, r) => (
              <tr key={r}>
                <td className="excel-row-num">{sheet.firstRow + r + 1}</td>
                {row.map((value, c) => (
                  <td key={c}>{cellText(value)}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
