// Installed in the page: records each key's latency into window.__latencies,
// from the start of its keydown handler to the first frame painted after it (a
// task queued from the next animation frame runs once that frame is drawn),
// both read from performance.now(): WebKitGTK's event.timeStamp counts on
// another clock.
export const KEY_PROBE = `
  window.__latencies = [];
  if (!window.__probing) {
    window.__probing = true;
    document.addEventListener('keydown', () => {
      const start = performance.now();
      requestAnimationFrame(() => setTimeout(() => window.__latencies.push(performance.now() - start), 0));
    }, true);
  }`;
