// The editor the user last worked in; the Edit menu's Undo and Redo act on it.
// Kept apart from the editor library so the menu works, and the first screen
// loads, before any editor has been shown.

interface HistoryEditor {
  readonly dom: HTMLElement;
  focus(): void;
}

let active: HistoryEditor | null = null;
// Set by the editor's module when it loads; until then no editor can be active.
let runEditorHistory: (editor: HistoryEditor, command: 'undo' | 'redo') => boolean = () => false;

export function setEditorHistory<E extends HistoryEditor>(run: (editor: E, command: 'undo' | 'redo') => boolean): void {
  runEditorHistory = run as (editor: HistoryEditor, command: 'undo' | 'redo') => boolean;
}

/** Makes `view` the active editor, or, with null, forgets `leaving` if it is the active one. */
export function activateEditor(view: HistoryEditor | null, leaving?: HistoryEditor): void {
  if (view) active = view;
  else if (active === leaving) active = null;
}

/**
 * Undo or Redo from the Edit menu: the editor's own history while an editor is
 * shown and no other field has the focus, else the page's editing command.
 */
export function runHistoryCommand(command: 'undo' | 'redo'): boolean {
  const focused = document.activeElement;
  const inField = focused instanceof HTMLInputElement || focused instanceof HTMLTextAreaElement;
  if (!inField && active && active.dom.isConnected) {
    const done = runEditorHistory(active, command);
    active.focus();
    return done;
  }
  return document.execCommand(command);
}
