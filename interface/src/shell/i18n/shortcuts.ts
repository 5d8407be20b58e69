// Keyboard-shortcut labels, fixed once when the interface loads; several texts
// of the string table embed them.

export const isMacPlatform: boolean =
  typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.userAgent);

/** "⌘" on Apple systems, else "Ctrl+". */
export const shortcutPrefix: string = isMacPlatform ? '⌘' : 'Ctrl+';

/** "Cmd" on Apple systems, else "Ctrl" (no plus sign). */
export const shortcutWord: string = isMacPlatform ? 'Cmd' : 'Ctrl';

/** "⇧" next to "⌘", else "Shift+". */
export const shiftMark: string = shortcutPrefix === '⌘' ? '⇧' : 'Shift+';

export interface ShortcutRow {
  /** The key combination as shown, e.g. "Ctrl+Shift+L". */
  keys: string;
  /** String-table key of the row's description. */
  textKey: string;
}

/** The shortcut list of the about view, in its order. */
export const shortcutRows: readonly ShortcutRow[] = [
  { keys: shortcutPrefix + 'O', textKey: 'about.shortcut.open' },
  { keys: shortcutPrefix + 'E', textKey: 'about.shortcut.edit' },
  { keys: shortcutPrefix + 'S', textKey: 'about.shortcut.save' },
  { keys: shortcutPrefix + 'F', textKey: 'about.shortcut.find' },
  { keys: shortcutPrefix + shiftMark + 'E', textKey: 'about.shortcut.export' },
  { keys: shortcutPrefix + 'D', textKey: 'about.shortcut.devMode' },
  { keys: shortcutPrefix + '`', textKey: 'about.shortcut.terminal' },
  { keys: shortcutPrefix + shiftMark + 'L', textKey: 'about.shortcut.devConsole' },
  { keys: 'Esc', textKey: 'about.shortcut.exitEdit' },
];
