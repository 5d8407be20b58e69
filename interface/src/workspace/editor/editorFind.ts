// Find in the editor's own text. The editor draws only the lines in view, so
// the find bar cannot mark its page the way it marks a rendered document (and
// must not touch the editor's page at all: the editor would read the marks as
// typing). The matches live in the editor state instead, as decorations that
// follow every edit.
import { StateEffect, StateField, type EditorState, type Extension, type Text } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import { findFolded, foldQuery, TextFolder } from '../../shell/findText';

export interface EditorFindState {
  query: string;
  matches: readonly { from: number; to: number }[];
  /** Index of the current match, -1 when there is none. */
  current: number;
}

const EMPTY: EditorFindState = { query: '', matches: [], current: -1 };

const setQuery = StateEffect.define<string>();
const setCurrent = StateEffect.define<number>();

/**
 * A paragraph's lines are searched as one text, so a hard-wrapped sentence is
 * found across its line feeds; a blank line ends it. A run of lines without
 * one is cut at about this length, the text never becoming one string.
 */
const SEARCHED_RUN_CHARS = 64 * 1024;

/**
 * Matches of the query in the text, case folded per character and any white
 * space matching a space (findText), never overlapping; a blank query finds nothing.
 */
export function findMatches(doc: Text, query: string): { from: number; to: number }[] {
  const matches: { from: number; to: number }[] = [];
  const needle = foldQuery(query);
  if (!needle) return matches;
  let runStart = 0;
  let lines: string[] = [];
  let runLength = 0;
  const searchRun = () => {
    if (lines.length === 0) return;
    const folder = new TextFolder();
    lines.forEach((line, i) => folder.append(i === 0 ? line : '\n' + line));
    for (const { from, to } of findFolded(folder.finish(), needle)) matches.push({ from: runStart + from, to: runStart + to });
    lines = [];
    runLength = 0;
  };
  let offset = 0;
  for (const iter = doc.iterLines(); !iter.next().done; ) {
    const line = iter.value;
    if (line.trim() === '' || runLength > SEARCHED_RUN_CHARS) searchRun();
    if (line.trim() !== '') {
      if (lines.length === 0) runStart = offset;
      lines.push(line);
      runLength += line.length + 1;
    }
    offset += line.length + 1;
  }
  searchRun();
  return matches;
}

const findField = StateField.define<EditorFindState>({
  create: () => EMPTY,
  update(value, tr) {
    let next = value;
    for (const effect of tr.effects) {
      if (effect.is(setQuery)) {
        const matches = findMatches(tr.state.doc, effect.value);
        next = { query: effect.value, matches, current: matches.length > 0 ? 0 : -1 };
      } else if (effect.is(setCurrent)) {
        next = { ...next, current: next.matches.length > 0 ? effect.value : -1 };
      }
    }
    if (tr.docChanged && next === value && value.query.trim() !== '') {
      const matches = findMatches(tr.state.doc, value.query);
      next = { query: value.query, matches, current: matches.length === 0 ? -1 : Math.min(Math.max(value.current, 0), matches.length - 1) };
    }
    return next;
  },
});

const match = Decoration.mark({ attributes: { 'data-find-highlight': 'true' }, class: 'cm-find-match' });
const currentMatch = Decoration.mark({ attributes: { 'data-find-highlight': 'true' }, class: 'cm-find-match cm-find-current' });

const decorations = EditorView.decorations.compute([findField], (state) => {
  const { matches, current } = state.field(findField);
  return Decoration.set(matches.map((range, i) => (i === current ? currentMatch : match).range(range.from, range.to))) as DecorationSet;
});

const theme = EditorView.baseTheme({
  '.cm-find-match': { background: '#fbbf24', color: '#1c1917', borderRadius: '2px' },
  '.cm-find-match.cm-find-current': { background: '#f97316' },
});

type Listener = (state: EditorFindState) => void;
const listeners = new WeakMap<EditorView, Listener>();

const notify = EditorView.updateListener.of((update) => {
  const before = update.startState.field(findField, false);
  const after = update.state.field(findField, false);
  if (after && before !== after) listeners.get(update.view)?.(after);
});

/** The editor's find support; every plain-text editor carries it. */
export const editorFind: Extension = [findField, decorations, theme, notify];

export function editorFindState(state: EditorState): EditorFindState {
  return state.field(findField, false) ?? EMPTY;
}

/** Searches the editor's text for the query and marks every match; the first becomes current. */
export function searchEditor(view: EditorView, query: string): EditorFindState {
  view.dispatch({ effects: setQuery.of(query) });
  const state = editorFindState(view.state);
  if (state.current >= 0) showMatch(view, state.current);
  return state;
}

/** Makes a match the current one: selected and scrolled to the middle of the view. */
export function showMatch(view: EditorView, index: number): void {
  const range = editorFindState(view.state).matches[index];
  if (!range) return;
  view.dispatch({
    effects: [setCurrent.of(index), EditorView.scrollIntoView(range.from, { y: 'center' })],
    selection: { anchor: range.from, head: range.to },
  });
}

/** Tells `listener` whenever the matches change (a search, a step, an edit); returns the way to stop. */
export function watchEditorFind(view: EditorView, listener: Listener): () => void {
  listeners.set(view, listener);
  return () => {
    if (listeners.get(view) === listener) listeners.delete(view);
  };
}

/** The editor shown in the find bar's content column, when that column has no rendered document to search. */
export function editorOfColumn(column: Element | null): EditorView | null {
  if (!column || column.querySelector('[data-find-area]')) return null;
  const element = column.querySelector<HTMLElement>('.cm-editor');
  return element ? EditorView.findFromDOM(element) : null;
}

/** Forgets the query: a kept editor state shows no marks of an earlier find when it is shown again. */
export const resetEditorFind = () => setQuery.of('');
