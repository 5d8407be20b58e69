// Work the first screen does not need waits until the first screen has been
// painted: started earlier, it competes with the first screen for the one
// thread, and a stylesheet added meanwhile holds the paint back.

// A window that shows no frames (hidden at start) still gets the work done.
const LATEST_MS = 3000;

/**
 * Runs the callback once the frame now being prepared has been painted: the
 * turn after the next animation frame, or after 3 s should no frame come;
 * where there are no animation frames (no page shown), on the next turn.
 * Called from the first render's effect, that is after the first screen's paint.
 */
export function afterNextPaint(callback: () => void): void {
  let ran = false;
  const run = () => {
    if (ran) return;
    ran = true;
    clearTimeout(latest);
    callback();
  };
  const frames = typeof requestAnimationFrame === 'function';
  const latest = setTimeout(run, frames ? LATEST_MS : 0);
  if (frames) requestAnimationFrame(() => setTimeout(run, 0));
}
