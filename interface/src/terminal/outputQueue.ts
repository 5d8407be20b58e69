// Output of one pane: chunks that arrive between two display frames are joined
// and written once, so a fast program costs one terminal write per frame.

export interface OutputQueue {
  push(chunk: ArrayLike<number>): void;
  /** Writes what is queued now (before the end-of-output line). */
  flushNow(): void;
  cancel(): void;
}

export function createOutputQueue(
  write: (bytes: Uint8Array) => void,
  requestFrame: (run: () => void) => number = (run) => requestAnimationFrame(run),
  cancelFrame: (handle: number) => void = (handle) => cancelAnimationFrame(handle),
): OutputQueue {
  let chunks: ArrayLike<number>[] = [];
  let size = 0;
  let frame: number | null = null;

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
    write(joined);
  };

  return {
    push(chunk) {
      if (chunk.length === 0) return;
      chunks.push(chunk);
      size += chunk.length;
      if (frame === null)
        frame = requestFrame(() => {
          frame = null;
          flushNow();
        });
    },
    flushNow,
    cancel() {
      if (frame !== null) cancelFrame(frame);
      frame = null;
      chunks = [];
      size = 0;
    },
  };
}
