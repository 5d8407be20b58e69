// Waiting for the frame now being prepared to be painted: work the shown
// screen does not need goes after it, since started earlier it competes with
// that screen for the one thread (and a stylesheet added meanwhile holds the
// paint back).

import { useEffect, useState } from 'react';

// A window that shows no frames (hidden, or a reply holding the page) still gets the work done.
const LATEST_MS = 3000;

/**
 * Runs the callback once the frame now being prepared has been painted: the
 * turn after the next animation frame, or after `latestMs` should no frame
 * come; where there are no animation frames (no page shown), on the next turn.
 */
export function afterNextPaint(callback: () => void, latestMs = LATEST_MS): void {
  let ran = false;
  const run = () => {
    if (ran) return;
    ran = true;
    clearTimeout(latest);
    callback();
  };
  const frames = typeof requestAnimationFrame === 'function';
  const latest = setTimeout(run, frames ? latestMs : 0);
  if (frames) requestAnimationFrame(() => setTimeout(run, 0));
}

/** `afterNextPaint` as a promise. */
export function nextPaint(latestMs = LATEST_MS): Promise<void> {
  return new Promise((resolve) => afterNextPaint(resolve, latestMs));
}

/**
 * False until the frame being prepared when the calling component mounted
 * has been painted, then true for good: a part no one sees at first (a
 * closed panel kept mounted for its state) is built after the first screen
 * rather than holding it back.
 */
export function usePaintedSinceMount(): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => {
    let live = true;
    afterNextPaint(() => live && setPainted(true));
    return () => {
      live = false;
    };
  }, []);
  return painted;
}
