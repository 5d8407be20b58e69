// Work the first screen does not need waits for the page's first contentful
// paint: started earlier, it competes with the first screen for the one thread
// (and a stylesheet added in the meantime holds the paint back).

// Should no paint ever be reported, the work still starts.
const LATEST_MS = 3000;

/**
 * Runs the callback once, when the first contentful paint is reported (at the
 * latest after 3 s); where the engine reports no paints, on the next turn.
 */
export function afterFirstPaint(callback: () => void): void {
  let ran = false;
  const run = () => {
    if (ran) return;
    ran = true;
    clearTimeout(timer);
    callback();
  };
  const reported = typeof PerformanceObserver !== 'undefined' && PerformanceObserver.supportedEntryTypes?.includes('paint');
  const timer = setTimeout(run, reported ? LATEST_MS : 0);
  if (!reported) return;
  const observer = new PerformanceObserver((list) => {
    if (list.getEntriesByName('first-contentful-paint').length === 0) return;
    observer.disconnect();
    run();
  });
  observer.observe({ type: 'paint', buffered: true });
}
