// Grid under the table button: hover picks a size, a click inserts the table;
// by keyboard the arrows pick it and Enter or Space inserts it.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useLanguage } from '../../shell/i18n';
import { TABLE_MAX_COLUMNS, TABLE_MAX_ROWS } from './textEdits';
import { holderOf, useDismiss } from '../../ui/useDismiss';

export interface TableBuilderProps {
  onInsert: (rows: number, columns: number) => void;
  onClose: () => void;
}

// [columns, rows] each arrow adds; the first arrow starts from one cell.
const GRID_STEPS: Record<string, [number, number]> = {
  ArrowRight: [1, 0],
  ArrowLeft: [-1, 0],
  ArrowDown: [0, 1],
  ArrowUp: [0, -1],
};

export function TableBuilder({ onInsert, onClose }: TableBuilderProps) {
  const { t } = useLanguage();
  const [size, setSize] = useState({ columns: 0, rows: 0 });
  const box = useRef<HTMLDivElement>(null);

  // Escape closes the grid and goes no further (editing stays on).
  useDismiss(box, onClose, true, holderOf);

  const grid = useRef<HTMLDivElement>(null);
  // Opened by a click, the keys come here at once rather than into the document.
  useEffect(() => grid.current?.focus(), []);

  const choose = () => {
    const { columns, rows } = size;
    if (columns > 0 && columns <= TABLE_MAX_COLUMNS && rows > 0 && rows <= TABLE_MAX_ROWS) onInsert(rows, columns);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      choose();
      return;
    }
    const step = GRID_STEPS[event.key];
    if (!step) return;
    event.preventDefault();
    setSize((now) => ({
      columns: Math.min(TABLE_MAX_COLUMNS, Math.max(1, now.columns + step[0])),
      rows: Math.min(TABLE_MAX_ROWS, Math.max(1, now.rows + step[1])),
    }));
  };

  const label = size.columns > 0 && size.rows > 0 ? t('mdToolbar.tableSize', { cols: size.columns, rows: size.rows }) : t('mdToolbar.table');
  return (
    <div ref={box} className="table-builder" data-testid="table-builder">
      <div
        ref={grid}
        className="table-builder-grid"
        style={{ gridTemplateColumns: `repeat(${TABLE_MAX_COLUMNS}, 18px)` }}
        role="group"
        tabIndex={0}
        aria-label={label}
        onKeyDown={onKeyDown}
      >
        {Array.from({ length: TABLE_MAX_ROWS }, (_, r) =>
          Array.from({ length: TABLE_MAX_COLUMNS }, (_, c) => (
            <div
              key={`${r}-${c}`}
              className={`table-builder-cell${c < size.columns && r < size.rows ? ' active' : ''}`}
              data-cell={`${c + 1}x${r + 1}`}
              onMouseEnter={() => setSize({ columns: c + 1, rows: r + 1 })}
              onClick={choose}
            />
          )),
        )}
      </div>
      {size.columns > 0 && size.rows > 0 && <div className="table-builder-label">{label}</div>}
    </div>
  );
}
