import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { readFileLines } from '../../shell/commands';
import { previewPath, replyMarkup } from './replyMarkup';

export interface ReplyTextProps {
  text: string;
  currentDir: string;
  onOpenFile: (path: string, line?: number) => void;
}

interface Preview {
  label: string;
  excerpt: string;
  left: number;
  top: number;
}

const PREVIEW_DELAY_MS = 200;

function linkOf(target: EventTarget | null): HTMLAnchorElement | null {
  return target instanceof Element ? (target.closest('a.reply-file-link') as HTMLAnchorElement | null) : null;
}

/** A user or assistant message: escaped text with bold, code and file links; links open and preview files. */
export const ReplyText = memo(function ReplyText({ text, currentDir, onOpenFile }: ReplyTextProps) {
  const html = useMemo(() => replyMarkup(text), [text]);
  const [preview, setPreview] = useState<Preview | null>(null);
  const pending = useRef<{ timer: ReturnType<typeof setTimeout>; token: number } | null>(null);
  const token = useRef(0);

  const cancel = () => {
    if (pending.current) clearTimeout(pending.current.timer);
    pending.current = null;
    token.current += 1;
  };
  useEffect(() => cancel, []);

  const onClick = (event: React.MouseEvent) => {
    const link = linkOf(event.target);
    if (!link) return;
    event.preventDefault();
    const line = Number(link.dataset.line);
    onOpenFile(link.dataset.path ?? '', line > 0 ? line : undefined);
  };

  const onOver = (event: React.MouseEvent) => {
    const link = linkOf(event.target);
    if (!link) return;
    const line = Number(link.dataset.line);
    if (!(line > 0)) return;
    cancel();
    const mine = token.current;
    const path = link.dataset.path ?? '';
    const box = link.getBoundingClientRect();
    const timer = setTimeout(() => {
      readFileLines(previewPath(currentDir, path), line, 3).then(
        (excerpt) => {
          if (token.current !== mine) return;
          setPreview({
            label: `${path}:${line}`,
            excerpt,
            left: Math.min(box.left, window.innerWidth - 420),
            top: Math.min(box.bottom + 4, window.innerHeight - 220),
          });
        },
        () => {},
      );
    }, PREVIEW_DELAY_MS);
    pending.current = { timer, token: mine };
  };

  const onOut = (event: React.MouseEvent) => {
    if (!linkOf(event.target) || linkOf(event.relatedTarget) === linkOf(event.target)) return;
    cancel();
    setPreview(null);
  };

  return (
    <>
      <div className="reply-text" onClick={onClick} onMouseOver={onOver} onMouseOut={onOut} dangerouslySetInnerHTML={{ __html: html }} />
      {/* Placed in window coordinates: drawn in the body, outside the sliding panel's transformed box. */}
      {preview &&
        createPortal(
          <div className="reply-preview" data-testid="link-preview" style={{ left: preview.left, top: preview.top }} onMouseLeave={() => setPreview(null)}>
            <div className="reply-preview-title">{preview.label}</div>
            <pre>{preview.excerpt}</pre>
          </div>,
          document.body,
        )}
    </>
  );
});
