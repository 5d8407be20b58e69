import { describe, expect, it } from 'vitest';
import { isMenuAction, matchShortcut, viewModeForRoom } from './shortcuts';

const press = (key: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean; alt?: boolean } = {}, code?: string) => ({
  key,
  code,
  ctrlKey: mods.ctrl ?? false,
  metaKey: mods.meta ?? false,
  shiftKey: mods.shift ?? false,
  altKey: mods.alt ?? false,
});

describe('keyboard shortcuts', () => {
  it.each([
    [press('o', { ctrl: true }), false, 'open'],
    [press('O', { meta: true }), false, 'open'],
    [press('e', { ctrl: true }), false, 'cycleViewMode'],
    [press('E', { ctrl: true, shift: true }), false, 'quickExportPdf'],
    [press('f', { ctrl: true }), false, 'toggleFind'],
    [press('s', { ctrl: true }), false, 'save'],
    [press('d', { meta: true }), false, 'toggleDevMode'],
    [press('`', { ctrl: true }, 'Backquote'), false, 'toggleTerminal'],
    [press('Dead', { ctrl: true }, 'Backquote'), false, 'toggleTerminal'],
    [press('L', { ctrl: true, shift: true }), false, 'toggleDevConsole'],
    [press('Escape'), true, 'exitEditing'],
    [press('Escape'), false, 'toDocument'],
    [press('/', { ctrl: true }, 'Slash'), false, 'shortcuts'],
    [press(',', { ctrl: true }, 'Comma'), false, 'settings'],
  ])('%j (editing %s) -> %s', (event, editing, action) => {
    expect(matchShortcut(event, editing)?.action).toBe(action);
  });

  // A terminal or an editor uses these for something of its own.
  it.each([
    press('D', { ctrl: true, shift: true }),
    press('F', { ctrl: true, shift: true }),
    press('O', { ctrl: true, shift: true }),
    press('~', { ctrl: true, shift: true }, 'Backquote'),
    press('l', { ctrl: true }),
    press('o', { ctrl: true, alt: true }),
    press('e', { ctrl: true, shift: true, alt: true }),
    press('?', { ctrl: true, shift: true }, 'Slash'),
  ])('%j is none of the shortcuts: each holds for its modifiers exactly', (event) => {
    expect(matchShortcut(event, false)).toBeNull();
  });

  it('saves only for the exact key "s" and lets Escape through to the browser', () => {
    expect(matchShortcut(press('S', { ctrl: true, shift: true }), false)).toBeNull();
    expect(matchShortcut(press('Escape'), false)).toEqual({ action: 'toDocument', preventDefault: false });
    expect(matchShortcut(press('Escape'), true)?.preventDefault).toBe(false);
    expect(matchShortcut(press('s', { ctrl: true }), false)?.preventDefault).toBe(true);
    expect(matchShortcut(press('o'), false)).toBeNull();
  });

  it('answers only the workspace menu ids', () => {
    expect(['open', 'save', 'find', 'toggle_edit', 'dev_mode', 'settings', 'shortcuts'].every(isMenuAction)).toBe(true);
    expect(isMenuAction('quit')).toBe(false);
    expect(isMenuAction(3)).toBe(false);
  });

  it.each([
    // [mode, the column's room, the mode shown]
    ['split', 280, 'edit'],  // 800 px wide, sidebar and assistant panel open
    ['split', 479, 'edit'],
    ['split', 480, 'split'],
    ['split', 580, 'split'],  // 800 px wide, sidebar only
    ['preview', 280, 'preview'],
    ['edit', 280, 'edit'],
  ] as const)('%s in a room of %i px shows %s', (mode, room, shown) => {
    expect(viewModeForRoom(mode, room)).toBe(shown);
  });
});
