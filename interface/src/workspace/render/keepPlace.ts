// Keeps what the reader sees in place while parts of a long view above it are
// laid out for the first time. Parts far from the view stand at an estimated
// height (content-visibility); when one above the view comes near and takes
// its real height, everything below it would move by the difference (where
// the engine does no scroll anchoring, as WebKitGTK), so a jump to a heading or a find
// match would land off the mark, and scrolling up would jerk. The scrolling
// pane is moved by the same difference, in the frame that changed it.

/** The nearest ancestor that scrolls vertically. */
function scrollingPane(from: Element): HTMLElement | null {
  for (let node = from.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

export interface PlaceKeeper {
  /** Watches a part's height from now on. */
  watch(part: Element): void;
  disconnect(): void;
}

export function keepPlace(): PlaceKeeper {
  // An engine that anchors the scrolling itself needs no help (it would count twice).
  const anchors = typeof CSS !== 'undefined' && CSS.supports?.('overflow-anchor', 'auto');
  if (anchors || typeof ResizeObserver === 'undefined') return { watch: () => {}, disconnect: () => {} };
  const heights = new WeakMap<Element, number>();
  const observer = new ResizeObserver((entries) => {
    let pane: HTMLElement | null = null;
    let paneTop = 0;
    let shift = 0;
    for (const entry of entries) {
      const height = entry.borderBoxSize?.[0]?.blockSize ?? entry.contentRect.height;
      const before = heights.get(entry.target);
      heights.set(entry.target, height);
      if (before === undefined || before === height || !entry.target.isConnected) continue;
      if (!pane) {
        pane = scrollingPane(entry.target);
        if (!pane) return;
        paneTop = pane.getBoundingClientRect().top;
      }
      // Only a part wholly above the view moves what is shown.
      if (entry.target.getBoundingClientRect().bottom <= paneTop) shift += height - before;
    }
    if (pane && shift !== 0) pane.scrollTop += shift;
  });
  return {
    watch: (part) => observer.observe(part),
    disconnect: () => observer.disconnect(),
  };
}
