// The canvases a PDF export draws its bands on, lent out and taken back rather
// than made for every band: a new canvas cost a band as long again as reading
// its pixels back, its memory mapped and cleared anew each time. All are as
// tall as the tallest band, and a band uses their top rows.

/** A band's pixels: the top `rows` rows of `canvas`, which may be taller. */
export interface BandImage {
  canvas: HTMLCanvasElement;
  rows: number;
}

export class BandCanvases {
  private free: HTMLCanvasElement[] = [];

  constructor(
    private width: number,
    private tallest: number,
    private make: (width: number, height: number) => HTMLCanvasElement,
  ) {}

  /** A canvas free for a band of `rows` rows. */
  lend(rows: number): HTMLCanvasElement {
    const index = this.free.findIndex((canvas) => canvas.height >= rows);
    if (index >= 0) return this.free.splice(index, 1)[0];
    return this.make(this.width, Math.max(rows, this.tallest));
  }

  /**
   * Takes the canvas back once its band is encoded: a band too colourful for
   * a palette is read from its canvas as a JPEG after later bands are drawn.
   */
  takeBackAfter(canvas: HTMLCanvasElement, encoded: Promise<unknown>): void {
    const back = () => {
      this.free.push(canvas);
    };
    encoded.then(back, back);
  }
}
