// The Markdown document's editor: the shared editor with the Markdown keys,
// and pictures pasted from the clipboard saved beside the document.
import { useMemo, useRef, type Ref } from 'react';
import { EditorView } from '@codemirror/view';
import { isolateHistory } from '@codemirror/commands';
import { writeFileBytes } from '../../shell/commands';
import { pastedImagePath } from '../views/editorKeys';
import { CodeEditor } from './CodeEditor';
import { markdownKeys } from './markdownKeys';
import type { TextEditorHandle } from './editorHandle';
import { imageMarkdown } from './textEdits';

export interface MarkdownEditorProps {
  text: string;
  onEdit: (text: string) => void;
  currentFilePath: string;
  handleRef: Ref<TextEditorHandle | null>;
}

/** Writes the first pasted picture beside the document, then links it where the caret is. */
async function pastePicture(view: EditorView, file: File, type: string, documentPath: string): Promise<void> {
  const { path, name } = pastedImagePath(documentPath, type, Date.now());
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    await writeFileBytes(path, bytes);
  } catch (error) {
    console.error('Paste image failed:', error);
    return;
  }
  if (!view.dom.isConnected) return;
  const link = imageMarkdown(name);
  const { from, to } = view.state.selection.main;
  view.dispatch({
    changes: { from, to, insert: link },
    selection: { anchor: from + link.length },
    userEvent: 'input.paste',
    annotations: isolateHistory.of('full'),
    scrollIntoView: true,
  });
}

export function MarkdownEditor({ text, onEdit, currentFilePath, handleRef }: MarkdownEditorProps) {
  const path = useRef(currentFilePath);
  path.current = currentFilePath;
  const extensions = useMemo(
    () => [
      markdownKeys,
      EditorView.domEventHandlers({
        paste(event, view) {
          const items = Array.from(event.clipboardData?.items ?? []);
          const image = items.find((item) => item.type.startsWith('image/'));
          if (!image) return false;
          event.preventDefault();
          const file = image.getAsFile();
          if (path.current && file) void pastePicture(view, file, image.type, path.current);
          return true;
        },
      }),
    ],
    [],
  );
  return (
    <CodeEditor value={text} onChange={onEdit} ariaLabel="Markdown" autoFocus extensions={extensions} handleRef={handleRef} />
  );
}
