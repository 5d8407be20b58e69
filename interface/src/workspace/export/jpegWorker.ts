// Encodes page images as JPEG away from the page's thread, so the next band is
// drawn while this one is encoded (in WebKitGTK an encode on the page holds it
// up for a large part of a second per band).
interface Job {
  id: number;
  image: ImageBitmap;
  quality: number;
}

self.onmessage = async (event: MessageEvent<Job>) => {
  const { id, image, quality } = event.data;
  try {
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no 2D context');
    context.drawImage(image, 0, 0);
    image.close();
    const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality });
    const bytes = await blob.arrayBuffer();
    self.postMessage({ id, bytes }, { transfer: [bytes] });
  } catch (error) {
    self.postMessage({ id, error: String(error) });
  }
};
