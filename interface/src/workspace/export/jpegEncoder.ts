// JPEG bytes of a canvas: in a few workers where the engine offers them with an
// off-screen canvas, else on the page.

export interface JpegEncoder {
  encode(canvas: HTMLCanvasElement, quality: number): Promise<Uint8Array>;
  close(): void;
}

function encodeHere(canvas: HTMLCanvasElement, quality: number): Promise<Uint8Array> {
  return new Promise((resolve, reject) =>
    canvas.toBlob(
      (blob) => (blob ? blob.arrayBuffer().then((bytes) => resolve(new Uint8Array(bytes)), reject) : reject(new Error('the page image could not be encoded'))),
      'image/jpeg',
      quality,
    ),
  );
}

interface Job {
  resolve: (bytes: Uint8Array) => void;
  reject: (error: Error) => void;
}

interface EncodingWorker {
  worker: Worker;
  waiting: Map<number, Job>;
  broken: boolean;
}

function startWorker(): EncodingWorker | null {
  let worker: Worker;
  try {
    worker = new Worker(new URL('./jpegWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    return null;
  }
  const state: EncodingWorker = { worker, waiting: new Map(), broken: false };
  worker.onmessage = (event: MessageEvent<{ id: number; bytes?: ArrayBuffer; error?: string }>) => {
    const job = state.waiting.get(event.data.id);
    if (!job) return;
    state.waiting.delete(event.data.id);
    if (event.data.bytes) job.resolve(new Uint8Array(event.data.bytes));
    else job.reject(new Error(event.data.error ?? 'the page image could not be encoded'));
  };
  // A worker that cannot start (a policy, a missing feature) leaves the work to the page.
  worker.onerror = () => {
    state.broken = true;
    for (const job of state.waiting.values()) job.reject(new Error('the image worker stopped'));
    state.waiting.clear();
  };
  return state;
}

/**
 * Encoding a page image takes longer than drawing the next one, so several
 * are encoded at once, each by the least busy of `workers` workers.
 */
export function jpegEncoder(workers = 1): JpegEncoder {
  let pool: EncodingWorker[] = [];
  if (typeof Worker !== 'undefined' && typeof OffscreenCanvas !== 'undefined' && typeof createImageBitmap !== 'undefined') {
    for (let i = 0; i < workers; i++) {
      const started = startWorker();
      if (started) pool.push(started);
    }
  }
  let next = 0;
  return {
    async encode(canvas, quality) {
      const ready = pool.filter((entry) => !entry.broken);
      if (ready.length === 0) return encodeHere(canvas, quality);
      const chosen = ready.reduce((best, entry) => (entry.waiting.size < best.waiting.size ? entry : best));
      const image = await createImageBitmap(canvas);
      const id = next++;
      try {
        return await new Promise<Uint8Array>((resolve, reject) => {
          chosen.waiting.set(id, { resolve, reject });
          chosen.worker.postMessage({ id, image, quality }, [image]);
        });
      } catch {
        return encodeHere(canvas, quality);
      }
    },
    close() {
      for (const entry of pool) entry.worker.terminate();
      pool = [];
    },
  };
}
