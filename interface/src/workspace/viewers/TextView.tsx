// Plain text: a wrapped preformatted column to read, the plain editor to edit.
import { LazyCodeEditor as CodeEditor } from '../editor/lazyEditors';

export interface TextViewProps {
  text: string;
  editing: boolean;
  onEdit?: (text: string) => void;
}

export function TextView({ text, editing, onEdit }: TextViewProps) {
  return (
    <div className="viewer-scroll">
      <div className="text-view-column" data-find-area="document">
        {editing ? (
          <CodeEditor className="text-view-editor" value={text} onChange={(value) => onEdit?.(value)} ariaLabel="Text" autoFocus />
        ) : (
          <pre className="text-view-text">{text}</pre>
        )}
      </div>
    </div>
  );
}
