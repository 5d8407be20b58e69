import { describe, expect, it } from 'vitest';
import { BandCanvases } from './bandCanvases';

const make = (width: number, height: number) => Object.assign(document.createElement('canvas'), { width, height });
const settle = () => new Promise((done) => setTimeout(done, 0));

describe('band canvases', () => {
  it.each([
    ['encoded', (finish: { resolve: () => void; reject: () => void }) => finish.resolve()],
    ['failed', (finish: { resolve: () => void; reject: () => void }) => finish.reject()],
  ])('never lends a canvas whose band is still read, and lends it again once its band is %s', async (_, end) => {
    const canvases = new BandCanvases(740, 2200, make);
    const first = canvases.lend(2100);
    let finish!: { resolve: () => void; reject: () => void };
    const encoded = new Promise<void>((resolve, reject) => (finish = { resolve, reject }));
    encoded.catch(() => {});
    canvases.takeBackAfter(first, encoded);
    await settle();
    // A band too colourful for a palette is still being read as a JPEG from its canvas.
    const second = canvases.lend(2150);
    expect(second).not.toBe(first);
    end(finish);
    await settle();
    expect(canvases.lend(2200)).toBe(first);
    // Every canvas holds the tallest band, whichever band it was first made for.
    expect([first.width, first.height, second.height]).toEqual([740, 2200, 2200]);
  });
});
