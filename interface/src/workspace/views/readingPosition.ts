// Where the reader is in a document, kept across read, edit and split mode as
// the share of the pane scrolled; a document opened anew starts at its top,
// or at the element a link into it named.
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
  /** The document at `path`, once shown whole, starts at the element `find` picks from the panes. */
  aimAt: (path: string, find: (panes: HTMLElement[]) => Element | null) => void;
}

interface Aim {
  path: string;
  find: (panes: HTMLElement[]) => Element | null;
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
  const aim = useRef<Aim | null>(null);

  const filling = useCallback(() => panes().some((pane) => pane.querySelector('article.md-body[data-rendered="partial"]')), [panes]);

  const place = useCallback(() => {
    for (const pane of panes()) pane.scrollTop = share.current * Math.max(0, pane.scrollHeight - pane.clientHeight);
    const target = aim.current;
    // An aim waits for the whole article: blocks still to come below it move the share.
    if (!target || target.path !== shownPath.current || filling()) return;
    aim.current = null;
    const element = target.find(panes());
    if (!element) return;
    element.scrollIntoView({ block: 'start' });
    const pane = panes().find((candidate) => candidate.contains(element));
    if (pane) share.current = scrolledShare(pane);
  }, [panes, filling]);

  useLayoutEffect(() => {
    if (shownPath.current !== documentPath) {
      shownPath.current = documentPath;
      share.current = 0;
      // A link's aim holds for the document it named only.
      if (aim.current?.path !== documentPath) aim.current = null;
    }
    restoring.current = true;
    place();
    if (filling()) return;
    const frame = requestAnimationFrame(() => {
      restoring.current = false;
    });
    return () => cancelAnimationFrame(frame);
  }, [viewMode, documentPath, place, filling]);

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

  const aimAt = useCallback((path: string, find: (panes: HTMLElement[]) => Element | null) => {
    aim.current = { path, find };
  }, []);

  return { onPaneScroll, onArticleComplete, aimAt };
}
