// The panel's height: read once from storage, changed by dragging the top edge,
// stored when the drag ends.
import { useState } from 'react';
import { readStored, writeStored } from '../shell/storage';
import { HEIGHT_STORAGE_KEY, dragHeight, parseStoredHeight } from './panelModel';

function readHeight(): number {
  return parseStoredHeight(readStored(HEIGHT_STORAGE_KEY));
}

export function usePanelHeight(): { height: number; startDrag: (event: React.MouseEvent) => void } {
  const [height, setHeight] = useState(readHeight);

  const startDrag = (event: React.MouseEvent) => {
    event.preventDefault();
    const startY = event.clientY;
    const startHeight = height;
    let latest = startHeight;
    const body = document.body.style;
    const saved = { userSelect: body.userSelect, cursor: body.cursor };
    body.userSelect = 'none';
    body.cursor = 'ns-resize';
    const move = (e: MouseEvent) => {
      latest = dragHeight(startHeight, startY, e.clientY, window.innerHeight);
      setHeight(latest);
    };
    const up = () => {
      body.userSelect = saved.userSelect;
      body.cursor = saved.cursor;
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
      writeStored(HEIGHT_STORAGE_KEY, String(Math.round(latest)));
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
  };

  return { height, startDrag };
}
