import { readStored } from '../../shell/storage';

export const PANEL_WIDTH_KEY = 'velsor-ai-panel-width';
const DEFAULT_WIDTH = 380;
export const MIN_PANEL_WIDTH = 300;
/** The CSS property on the document root that holds the width the open panel takes from the window's layout. */
export const PANEL_ROOM_PROPERTY = '--assistant-panel-room';

/** The stored width as stored (the layout's 80 % bound limits a wider one), else 380 px. */
export function storedPanelWidth(): number {
  const value = parseInt(readStored(PANEL_WIDTH_KEY) ?? '', 10);
  return Number.isNaN(value) ? DEFAULT_WIDTH : value;
}

/** The width for a drag whose pointer is at x. */
export function draggedWidth(windowWidth: number, pointerX: number): number {
  return Math.max(MIN_PANEL_WIDTH, Math.min(windowWidth * 0.8, windowWidth - pointerX));
}
