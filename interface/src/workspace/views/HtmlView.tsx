// An HTML document in read mode: highlighted source, or the page in a
// sandboxed frame.
import { useEffect, useMemo, useState } from 'react';
import { pictureRefusal, type RefusedPicture } from '../../shell/pictureDoor';
import DOMPurify from 'dompurify';
import { useLanguage } from '../../shell/i18n';
import { escapeHtml, hljs, useHighlighting } from '../render';
import { HTML_PREVIEW_SANDBOX, initialHtmlMode, previewPage } from './htmlText';

export interface HtmlViewProps {
  html: string;
  /** The file's path, against which its relative pictures are read; empty for none. */
  documentPath?: string;
}

function highlightedSource(html: string, highlightable: boolean): string {
  if (!highlightable) return DOMPurify.sanitize(escapeHtml(html));
  try {
    return DOMPurify.sanitize(hljs.highlight(html, { language: 'xml' }).value);
  } catch {
    return DOMPurify.sanitize(escapeHtml(html));
  }
}

export function HtmlView({ html, documentPath = '' }: HtmlViewProps) {
  const { t } = useLanguage();
  const [mode, setMode] = useState<'preview' | 'source'>(() => initialHtmlMode(html));
  const highlightable = useHighlighting('xml', mode === 'source');
  const source = useMemo(() => highlightedSource(html, highlightable), [html, highlightable]);
  const [refused, setRefused] = useState<{ html: string; sizes: ReadonlyMap<string, RefusedPicture> } | null>(null);
  const sizes = refused?.html === html ? refused.sizes : undefined;
  const preview = useMemo(() => (mode === 'preview' ? previewPage(html, documentPath, sizes) : null), [html, documentPath, mode, sizes]);
  const page = preview?.page ?? '';
  const pictures = preview?.pictures.join('\n') ?? '';

  // The door's refusals are learnt beside the frame, which runs nothing: the
  // page is written again with their stand-ins only when there is one.
  useEffect(() => {
    if (!pictures || sizes) return;
    let current = true;
    void Promise.all(pictures.split('\n').map(async (src) => [src, await pictureRefusal(src)] as const)).then((answers) => {
      const found = new Map(answers.filter((answer): answer is readonly [string, RefusedPicture] => answer[1] !== null));
      if (current && found.size > 0) setRefused({ html, sizes: found });
    });
    return () => {
      current = false;
    };
  }, [pictures, sizes, html]);

  const tab = (value: 'preview' | 'source', label: string) => {
    const active = mode === value;
    return (
      <button
        type="button"
        onClick={() => setMode(value)}
        aria-pressed={active}
        style={{
          padding: '3px 12px',
          borderRadius: 6,
          border: 'none',
          cursor: 'pointer',
          background: active ? 'var(--surface)' : 'transparent',
          fontWeight: active ? 500 : 400,
          boxShadow: active ? '0 1px 2px rgba(0,0,0,0.08)' : 'none',
          color: 'inherit',
        }}
      >
        {label}
      </button>
    );
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div
        className="flex gap-1"
        style={{ fontSize: 11.5, padding: '6px 12px', background: 'var(--sidebar-bg)', borderBottom: '1px solid var(--border)' }}
      >
        {tab('source', t('content.source'))}
        {tab('preview', t('content.preview'))}
      </div>
      {mode === 'preview' ? (
        // A frame whose first page is still loading (a large photograph in it)
        // was seen to keep that page when given the one with the stand-ins: a
        // new frame takes it for sure.
        <iframe key={sizes ? 'with-stand-ins' : 'as-written'} title="HTML Preview" sandbox={HTML_PREVIEW_SANDBOX} srcDoc={page} className="min-h-0 w-full flex-1" style={{ border: 'none', background: '#fff' }} />
      ) : (
        <div className="min-h-0 flex-1 overflow-y-auto" data-find-area="document">
          <pre
            className="hljs language-html"
            style={{ margin: 0, fontSize: 14, lineHeight: 1.7, padding: 24, fontFamily: "'JetBrains Mono', 'Fira Code', 'Noto Serif SC', monospace", whiteSpace: 'pre-wrap' }}
            dangerouslySetInnerHTML={{ __html: source }}
          />
        </div>
      )}
    </div>
  );
}
