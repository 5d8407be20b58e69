// Plain text: a wrapped preformatted column to read, a bare text area to edit.
import { useEffect, useRef } from 'react';

export interface TextViewProps {
  text: string;
  editing: boolean;
  onEdit?: (text: string) => void;
}

export function TextView({ text, editing, onEdit }: TextViewProps) {
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (editing) area.current?.focus();
  }, [editing]);

  return (
    <div className="viewer-scroll">
      <div className="text-view-column" data-find-area="document">
        {editing ? (
          <textarea
            ref={area}
            className="text-view-editor"
            value={text}
            spellCheck={false}
            onChange={(event) => onEdit?.(event.target.value)}
          />
        ) : (
          <pre className="text-view-text">{text}</pre>
        )}
      </div>
    </div>
  );
}
