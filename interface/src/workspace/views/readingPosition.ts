// Where the reader is in a document, kept across read, edit and split mode as
// the share of the pane scrolled; a document opened anew starts at its top,
// or at the element a link into it named.
import { useCallback, useLayoutEffect, useRef } from 'react';

function scrolledShare(pane: HTMLElement): number {
  const range = pane.scrollHeight - pane.clientHeight;
  return range > 0 ? pane.scrollTop / range : 0;
}

export interface ReadingPosition {
  /** To be called from every pane's scroll handler; true when the scroll is the reader's. */
  onPaneScroll: (pane: HTMLElement) => boolean;
  /** To be called when the article has all its blocks. */
  onArticleComplete: () => void;
  /** The document at `path`, once shown whole, starts at the element `find` picks from the panes. */
  aimAt: (path: string, find: (panes: HTMLElement[]) => Element | null) => void;
}

interface Aim {
  path: string;
  find: (panes: HTMLElement[]) => Element | null;
}

/** The pane shows neither the article nor the editor yet (the editor is loaded when first shown). */
function showsNothing(pane: HTMLElement): boolean {
  return !pane.querySelector('article.md-body, .cm-editor');
}

/**
 * `panes` gives the scrolling panes of the current layout. While a switch is
 * being restored, scrolling of our own does not count as the reader's; an
 * article still being filled is placed again once it is whole, an editor
 * still loading once it is there.
 */
export function useReadingPosition(viewMode: string, documentPath: string, panes: () => HTMLElement[]): ReadingPosition {
  const share = useRef(0);
  const restoring = useRef(false);
  const shownPath = useRef(documentPath);
  const shownMode = useRef(viewMode);
  const aim = useRef<Aim | null>(null);
  /** Each pane's scrolling as last placed or reported. */
  const known = useRef(new WeakMap<HTMLElement, number>()).current;
  /** Places the panes again while a switch is being restored. */
  const settling = useRef<(() => void) | null>(null);

  // A switch may come before the reader's last scroll is reported: its event
  // waits for the next frame, a key press does not, and it would then land in
  // panes that show something else. So a pane scrolled since it was last
  // placed or reported gives the share now, while it still shows what the
  // reader scrolled. (While a switch is restored, the panes show our placing.)
  if (viewMode !== shownMode.current && documentPath === shownPath.current && !restoring.current) {
    const moved = panes().find((pane) => pane.scrollTop !== (known.get(pane) ?? pane.scrollTop));
    if (moved) share.current = scrolledShare(moved);
  }

  const filling = useCallback(() => panes().some((pane) => pane.querySelector('article.md-body[data-rendered="partial"]')), [panes]);

  const place = useCallback(() => {
    for (const pane of panes()) {
      pane.scrollTop = share.current * Math.max(0, pane.scrollHeight - pane.clientHeight);
      known.set(pane, pane.scrollTop);
    }
    const target = aim.current;
    // An aim waits for the whole article: blocks still to come below it move the share.
    if (!target || target.path !== shownPath.current || filling()) return;
    aim.current = null;
    const element = target.find(panes());
    if (!element) return;
    element.scrollIntoView({ block: 'start' });
    const pane = panes().find((candidate) => candidate.contains(element));
    if (pane) share.current = scrolledShare(pane);
  }, [panes, filling, known]);

  useLayoutEffect(() => {
    if (shownPath.current !== documentPath) {
      shownPath.current = documentPath;
      share.current = 0;
      // A link's aim holds for the document it named only.
      if (aim.current?.path !== documentPath) aim.current = null;
    }
    shownMode.current = viewMode;
    restoring.current = true;
    let frame = 0;
    const arrivals = new MutationObserver(() => settle());
    const settle = () => {
      place();
      if (filling() || panes().some(showsNothing)) return;
      arrivals.disconnect();
      settling.current = null;
      // The echo of our own scrolling is reported before the frame's callbacks run.
      frame = requestAnimationFrame(() => {
        restoring.current = false;
      });
    };
    settling.current = settle;
    for (const pane of panes()) if (showsNothing(pane)) arrivals.observe(pane, { childList: true, subtree: true });
    settle();
    return () => {
      arrivals.disconnect();
      settling.current = null;
      cancelAnimationFrame(frame);
    };
  }, [viewMode, documentPath, place, filling, panes]);

  const onPaneScroll = useCallback(
    (pane: HTMLElement) => {
      known.set(pane, pane.scrollTop);
      if (restoring.current) return false;
      share.current = scrolledShare(pane);
      return true;
    },
    [known],
  );

  const onArticleComplete = useCallback(() => settling.current?.(), []);

  const aimAt = useCallback((path: string, find: (panes: HTMLElement[]) => Element | null) => {
    aim.current = { path, find };
  }, []);

  return { onPaneScroll, onArticleComplete, aimAt };
}
