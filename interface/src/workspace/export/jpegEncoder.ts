// JPEG bytes of a canvas: in a worker where the engine offers one with an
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

export function jpegEncoder(): JpegEncoder {
  let worker: Worker | null = null;
  if (typeof Worker !== 'undefined' && typeof OffscreenCanvas !== 'undefined' && typeof createImageBitmap !== 'undefined') {
    try {
      worker = new Worker(new URL('./jpegWorker.ts', import.meta.url), { type: 'module' });
    } catch {
      worker = null;
    }
  }
  const waiting = new Map<number, { resolve: (bytes: Uint8Array) => void; reject: (error: Error) => void }>();
  let next = 0;
  let broken = false;
  if (worker) {
    worker.onmessage = (event: MessageEvent<{ id: number; bytes?: ArrayBuffer; error?: string }>) => {
      const job = waiting.get(event.data.id);
      if (!job) return;
      waiting.delete(event.data.id);
      if (event.data.bytes) job.resolve(new Uint8Array(event.data.bytes));
      else job.reject(new Error(event.data.error ?? 'the page image could not be encoded'));
    };
    // A worker that cannot start (a policy, a missing feature) leaves the work to the page.
    worker.onerror = () => {
      broken = true;
      for (const job of waiting.values()) job.reject(new Error('the image worker stopped'));
      waiting.clear();
    };
  }
  return {
    async encode(canvas, quality) {
      if (!worker || broken) return encodeHere(canvas, quality);
      const image = await createImageBitmap(canvas);
      const id = next++;
      try {
        return await new Promise<Uint8Array>((resolve, reject) => {
          waiting.set(id, { resolve, reject });
          worker!.postMessage({ id, image, quality }, [image]);
        });
      } catch {
        return encodeHere(canvas, quality);
      }
    },
    close() {
      worker?.terminate();
      worker = null;
    },
  };
}
