// Output of one pane. A chunk that finds the terminal idle (all it was given
// parsed) is written at once: the echo of a key waits for no frame. While the
// terminal is busy, chunks that arrive before the next display frame are
// joined and written then, so a fast program costs a few terminal writes per
// frame. The terminal parses what it is given later, and lets the page run
// only between writes: a frame's output goes to it in slices, so that a flood
// never holds the page for longer than a slice takes. Past a backlog the queue
// answers a push with a promise that settles once the terminal has caught up,
// so a program faster than the terminal is held back instead of piling up
// output (xterm.js throws away writes past about 50 MB). The backlog is deep
// enough that the terminal still has work while the held output comes back
// moving.

export const BACKLOG_BYTES = 4 << 20;
export const WRITE_SLICE_BYTES = 128 << 10;

export interface OutputQueue {
  /** A promise while the terminal is more than BACKLOG_BYTES behind. */
  push(chunk: ArrayLike<number>): Promise<void> | undefined;
  /** Writes what is queued now (before the end-of-output line). */
  flushNow(): void;
  cancel(): void;
}

/** `write` hands bytes to the terminal and calls `parsed` once it has read them. */
export function createOutputQueue(
  write: (bytes: Uint8Array, parsed: () => void) => void,
  requestFrame: (run: () => void) => number = (run) => requestAnimationFrame(run),
  cancelFrame: (handle: number) => void = (handle) => cancelAnimationFrame(handle),
): OutputQueue {
  let chunks: ArrayLike<number>[] = [];
  let size = 0;
  let frame: number | null = null;
  // Queued or written but not parsed yet.
  let behind = 0;
  let waiters: (() => void)[] = [];

  const release = () => {
    const waiting = waiters;
    waiters = [];
    waiting.forEach((resume) => resume());
  };

  const flushNow = () => {
    if (frame !== null) {
      cancelFrame(frame);
      frame = null;
    }
    if (size === 0) return;
    const joined = new Uint8Array(size);
    let at = 0;
    for (const chunk of chunks) {
      joined.set(chunk, at);
      at += chunk.length;
    }
    chunks = [];
    size = 0;
    for (let from = 0; from < joined.length; from += WRITE_SLICE_BYTES) {
      const slice = joined.subarray(from, from + WRITE_SLICE_BYTES);
      write(slice, () => {
        behind -= slice.length;
        if (behind <= BACKLOG_BYTES) release();
      });
    }
  };

  return {
    push(chunk) {
      if (chunk.length === 0) return undefined;
      const idle = behind === 0;
      chunks.push(chunk);
      size += chunk.length;
      behind += chunk.length;
      if (idle) flushNow();
      else if (frame === null)
        frame = requestFrame(() => {
          frame = null;
          flushNow();
        });
      if (behind <= BACKLOG_BYTES) return undefined;
      return new Promise<void>((resume) => waiters.push(resume));
    },
    flushNow,
    cancel() {
      if (frame !== null) cancelFrame(frame);
      frame = null;
      chunks = [];
      size = 0;
      behind = 0;
      release();
    },
  };
}
