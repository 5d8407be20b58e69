// The one plain-text editor of the workspace (Markdown, text, code and HTML
// source): a CodeMirror view styled as a bare text area. While it is shown,
// the editor owns the text: a key press reaches React only through onChange,
// and the value that comes back is never put in again. Only a text that the
// document says is new (a new text revision: an open, a reload, "Format
// Markdown") replaces the editor's. Comparing values cannot tell the two
// apart: an echo of an earlier report differs from the editor's text as soon
// as the user has typed on, and putting it back would rewind the keys since.
//
// The undo history belongs to the open document, not to the mounted view: a
// view that is unmounted (read mode) and mounted again (edit mode) goes on
// with the same history. A text changed from outside meanwhile ("Format
// Markdown") becomes one more step of it; the file's own text taken in a
// reload becomes none, so undo never brings back what the file lost.
import { useContext, useEffect, useMemo, useRef, type Ref } from 'react';
import { EditorState, StateEffect, type Extension } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { history, historyKeymap, standardKeymap } from '@codemirror/commands';
import { activateEditor, createEditorHandle, fromDocument, replaceWhole, type TextEditorHandle } from './editorHandle';
import { ChangeReports } from './changeReports';
import { editorText } from './lineEndings';
import { editorFind, resetEditorFind } from './editorFind';
import { EditorDiskRevision, EditorDocumentKey, EditorTextRevision } from './documentContexts';
import { setEditorPlacement } from './editorPlacement';
import './codeEditor.css';

export { EditorDiskRevision, EditorDocumentKey, EditorTextRevision };

/** Where a new text of the document came from: its editor's report, or anywhere else. */
export type TextOrigin = 'editor' | 'outside';

interface KeptState {
  key: unknown;
  state: EditorState;
  revision: number | undefined;
}

// Only the open document's state is worth keeping; a new key replaces it.
let kept: KeptState | null = null;

export interface CodeEditorProps {
  value: string;
  onChange: (text: string) => void;
  ariaLabel: string;
  className?: string;
  /** Takes the focus when mounted (the view entered edit mode). */
  autoFocus?: boolean;
  /** Key bindings and input handling of the document kind (the Markdown keys). */
  extensions?: Extension;
  /** Receives the handle the toolbar and the menu edit through. */
  handleRef?: Ref<TextEditorHandle | null>;
}

function setRef<T>(ref: Ref<T | null> | undefined, value: T | null): void {
  if (!ref) return;
  if (typeof ref === 'function') ref(value);
  else (ref as { current: T | null }).current = value;
}

export function CodeEditor({ value, onChange, ariaLabel, className, autoFocus, extensions, handleRef }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  /** The last text this editor reported or was given, as the editor holds it; equal values need no work. */
  const known = useRef(value);
  const report = useRef(onChange);
  report.current = onChange;
  const documentKey = useContext(EditorDocumentKey);
  const revision = useContext(EditorTextRevision);
  const diskRevision = useContext(EditorDiskRevision);
  const fromDisk = revision !== undefined && revision === diskRevision;
  /** The text revision the editor's text stems from. */
  const applied = useRef(revision);
  // Turning the text into a string costs time in proportion to its length,
  // so typing is reported once it pauses; anything that needs the text first
  // asks for it through flushEditorChanges.
  const reports = useMemo(
    () =>
      new ChangeReports(() => {
        const editorView = view.current;
        if (!editorView) return;
        const text = editorView.state.doc.toString();
        known.current = text;
        report.current(text);
      }),
    [],
  );

  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    const extensionList: Extension[] = [
      history(),
      editorFind,
      extensions ?? [],
      keymap.of([...historyKeymap, ...standardKeymap]),
      EditorView.lineWrapping,
      EditorView.contentAttributes.of({ spellcheck: 'false', autocorrect: 'off', autocapitalize: 'off', 'aria-label': ariaLabel }),
      EditorView.updateListener.of((update) => {
        // A text put in from the document is already known there.
        if (!update.docChanged || update.transactions.every((tr) => tr.annotation(fromDocument))) return;
        reports.changed();
      }),
      EditorView.domEventHandlers({ focus: (_event, editorView) => void activateEditor(editorView) }),
    ];
    const reuse = documentKey !== undefined && kept?.key === documentKey ? kept : null;
    let editorView: EditorView;
    if (reuse) {
      // Same document: its text, selection and history go on in this view,
      // with this view's listeners and key bindings. The kept text was
      // reported when the last view went; it is replaced only by a newer one.
      editorView = new EditorView({ state: reuse.state, parent });
      editorView.dispatch({ effects: [StateEffect.reconfigure.of(extensionList), resetEditorFind()] });
      const newer = revision === undefined ? reuse.state.doc.toString() !== editorText(value) : reuse.revision !== revision;
      if (newer) replaceWhole(editorView, value, fromDisk);
    } else {
      editorView = new EditorView({ state: EditorState.create({ doc: value, extensions: extensionList }), parent });
    }
    known.current = editorText(value);
    applied.current = revision;
    view.current = editorView;
    activateEditor(editorView);
    setRef(handleRef, createEditorHandle(editorView));
    setEditorPlacement(parent, {
      lineAtTop(pane) {
        const top = pane.getBoundingClientRect().top - editorView.documentTop;
        const block = editorView.lineBlockAtHeight(Math.max(0, top));
        const line = editorView.state.doc.lineAt(block.from).number - 1;
        return line + (block.height > 0 ? Math.min(1, Math.max(0, (top - block.top) / block.height)) : 0);
      },
      showLine(_pane, line) {
        const doc = editorView.state.doc;
        const shown = doc.line(Math.min(doc.lines, Math.max(1, Math.floor(line) + 1)));
        // Inside a long wrapped line, the row holding its share.
        const at = shown.from + Math.round((line - Math.floor(line)) * shown.length);
        editorView.dispatch({ effects: EditorView.scrollIntoView(at, { y: 'start', yMargin: 0 }) });
      },
    });
    if (autoFocus) editorView.focus();
    return () => {
      setEditorPlacement(parent, null);
      reports.flush();
      if (documentKey !== undefined) kept = { key: documentKey, state: editorView.state, revision: applied.current };
      setRef(handleRef, null);
      activateEditor(null, editorView);
      editorView.destroy();
      view.current = null;
    };
    // The view is built once per mount and per document; later values arrive through the effect below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [documentKey]);

  useEffect(() => () => reports.dispose(), [reports]);

  useEffect(() => {
    const editorView = view.current;
    if (!editorView) return;
    if (revision === undefined ? editorText(value) === known.current : revision === applied.current) return;
    known.current = editorText(value);
    applied.current = revision;
    replaceWhole(editorView, value, fromDisk);
    // fromDisk belongs to the revision.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value, revision]);

  return <div ref={host} className={`code-editor${className ? ` ${className}` : ''}`} data-testid="code-editor" />;
}

