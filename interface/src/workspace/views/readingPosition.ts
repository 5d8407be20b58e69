// Where the reader is in a document, kept across read, edit and split mode as
// the share of the pane scrolled; a document opened anew starts at its top.
import { useCallback, useLayoutEffect, useRef } from 'react';

function scrolledShare(pane: HTMLElement): number {
  const range = pane.scrollHeight - pane.clientHeight;
  return range > 0 ? pane.scrollTop / range : 0;
}

export interface ReadingPosition {
  /** To be called from every pane's scroll handler. */
  onPaneScroll: (pane: HTMLElement) => void;
  /** To be called when the article has all its blocks. */
  onArticleComplete: () => void;
}

/**
 * `panes` gives the scrolling panes of the current layout. While a switch is
 * being restored, scrolling of our own does not count as the reader's; an
 * article still being filled is placed again once it is whole.
 */
export function useReadingPosition(viewMode: string, documentPath: string, panes: () => HTMLElement[]): ReadingPosition {
  const share = useRef(0);
  const restoring = useRef(false);
  const shownPath = useRef(documentPath);

  const place = useCallback(() => {
    for (const pane of panes()) pane.scrollTop = share.current * Math.max(0, pane.scrollHeight - pane.clientHeight);
  }, [panes]);

  useLayoutEffect(() => {
    if (shownPath.current !== documentPath) {
      shownPath.current = documentPath;
      share.current = 0;
    }
    restoring.current = true;
    place();
    const filling = panes().some((pane) => pane.querySelector('article.md-body[data-rendered="partial"]'));
    if (filling) return;
    const frame = requestAnimationFrame(() => {
      restoring.current = false;
    });
    return () => cancelAnimationFrame(frame);
  }, [viewMode, documentPath, place, panes]);

  const onPaneScroll = useCallback((pane: HTMLElement) => {
    if (!restoring.current) share.current = scrolledShare(pane);
  }, []);

  const onArticleComplete = useCallback(() => {
    if (!restoring.current) return;
    place();
    requestAnimationFrame(() => {
      restoring.current = false;
    });
  }, [place]);

  return { onPaneScroll, onArticleComplete };
}
