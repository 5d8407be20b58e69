// What a button that opens a menu or a popover tells: its state to assistive
// technology, and no tooltip while its menu is open. A native tooltip is drawn
// by the toolkit above the page, under the pointer that just opened the menu,
// so it would lie over the menu's first items.

export function menuButtonAttributes(open: boolean, tooltip: string, popup: 'menu' | 'dialog' = 'menu') {
  return { title: open ? undefined : tooltip, 'aria-haspopup': popup, 'aria-expanded': open } as const;
}
