// JPEG bytes of a page image, encoded by the page's own canvas. A worker was
// tried: an image bitmap of the canvas reached it in WebKitGTK with parts of
// it, often all, still empty (most pages of a long document came out black),
// and handing it the pixels instead cost the page more than encoding them.

export function encodeJpeg(canvas: HTMLCanvasElement, quality: number): Promise<Uint8Array> {
  return new Promise((resolve, reject) =>
    canvas.toBlob(
      (blob) => (blob ? blob.arrayBuffer().then((bytes) => resolve(new Uint8Array(bytes)), reject) : reject(new Error('the page image could not be encoded'))),
      'image/jpeg',
      quality,
    ),
  );
}
