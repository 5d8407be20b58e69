// Grid under the table button: hover picks a size, a click inserts the table.
import { useRef, useState } from 'react';
import { useLanguage } from '../../shell/i18n';
import { TABLE_MAX_COLUMNS, TABLE_MAX_ROWS } from './textEdits';
import { holderOf, useDismiss } from '../../ui/useDismiss';

export interface TableBuilderProps {
  onInsert: (rows: number, columns: number) => void;
  onClose: () => void;
}

export function TableBuilder({ onInsert, onClose }: TableBuilderProps) {
  const { t } = useLanguage();
  const [size, setSize] = useState({ columns: 0, rows: 0 });
  const box = useRef<HTMLDivElement>(null);

  // Escape closes the grid and goes no further (editing stays on).
  useDismiss(box, onClose, true, holderOf);

  const choose = () => {
    const { columns, rows } = size;
    if (columns > 0 && columns <= TABLE_MAX_COLUMNS && rows > 0 && rows <= TABLE_MAX_ROWS) onInsert(rows, columns);
  };

  return (
    <div ref={box} className="table-builder" data-testid="table-builder">
      <div className="table-builder-grid" style={{ gridTemplateColumns: `repeat(${TABLE_MAX_COLUMNS}, 18px)` }}>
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
      {size.columns > 0 && size.rows > 0 && (
        <div className="table-builder-label">{t('mdToolbar.tableSize', { cols: size.columns, rows: size.rows })}</div>
      )}
    </div>
  );
}
