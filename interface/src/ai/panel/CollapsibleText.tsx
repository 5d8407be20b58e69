import { useState } from 'react';

/** Long text folded to its first `limit` lines, with a button to show it all. */
export function CollapsibleText({ text, limit }: { text: string; limit: number }) {
  const [expanded, setExpanded] = useState(false);
  const lines = text.split('\n');
  const foldable = lines.length > limit + 2;
  const shown = foldable && !expanded ? lines.slice(0, limit).join('\n') + '\n...' : text;
  return (
    <div className="collapsible-text">
      <pre>{shown}</pre>
      {foldable && (
        <button type="button" className="collapsible-toggle" onClick={() => setExpanded((e) => !e)}>
          {expanded ? '▲ Collapse' : `▼ Show all (${lines.length} lines)`}
        </button>
      )}
    </div>
  );
}
