import { useState } from 'react';
import { pythonCode, pythonTitle } from './pythonCode';

export function PythonCodeBlock({ argumentsText }: { argumentsText: string }) {
  const [expanded, setExpanded] = useState(false);
  const code = pythonCode(argumentsText);
  return (
    <div className="python-block">
      <button type="button" className="python-block-row" onClick={() => setExpanded((e) => !e)}>
        <span>{expanded ? '▼' : '▶'}</span>
        <span className="python-block-title" title={pythonTitle(code)}>{pythonTitle(code)}</span>
        <span className="python-block-lines">{code.split('\n').length} lines</span>
      </button>
      {expanded && <pre className="python-block-code">{code}</pre>}
    </div>
  );
}
