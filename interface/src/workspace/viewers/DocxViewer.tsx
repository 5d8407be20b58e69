// A Word document converted to HTML, sanitised before it is placed in the page.
import { useMemo } from 'react';
import { sanitizeDocumentHtml } from '../render';
import { handleDocumentLinkClick } from '../views/documentLinks';

export interface DocxViewerProps {
  html: string;
}

export default function DocxViewer({ html }: DocxViewerProps) {
  const clean = useMemo(() => sanitizeDocumentHtml(html), [html]);
  return (
    <div className="viewer-scroll">
      <div className="text-view-column" data-find-area="document" onClick={(event) => handleDocumentLinkClick(event)}>
        <div className="docx-preview" dangerouslySetInnerHTML={{ __html: clean }} />
      </div>
    </div>
  );
}
