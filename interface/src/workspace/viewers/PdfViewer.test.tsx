import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('pdfjs-dist/build/pdf.worker.min.mjs?url', () => ({ default: '/assets/pdf.worker.js' }));
vi.mock('pdfjs-dist', () => {
  class RenderingCancelledException extends Error {}
  return { GlobalWorkerOptions: {}, RenderingCancelledException, getDocument: vi.fn() };
});

import { getDocument, RenderingCancelledException } from 'pdfjs-dist';
import { click, flush, mount, type Mounted } from '../../ui/testRender';
import PdfViewer, { CANVAS_PIXEL_LIMIT } from './PdfViewer';

interface FakeRender {
  promise: Promise<void>;
  cancel: ReturnType<typeof vi.fn>;
  finish: () => void;
  scale: number;
}

let renders: FakeRender[];
let drawing: number;
let overlapped: boolean;

function fakeDocument(numPages: number, size = { width: 100, height: 140 }) {
  return {
    numPages,
    destroy: vi.fn(async () => undefined),
    getPage: vi.fn(async () => ({
      getViewport: ({ scale }: { scale: number }) => ({ width: size.width * scale, height: size.height * scale, scale }),
      render: ({ viewport }: { viewport: { scale: number } }) => {
        if (drawing > 0) overlapped = true;
        drawing++;
        let settle!: (error?: unknown) => void;
        const promise = new Promise<void>((resolve, reject) => {
          settle = (error) => (error ? reject(error) : resolve());
        }).finally(() => drawing--);
        const render: FakeRender = {
          promise,
          scale: viewport.scale,
          finish: () => settle(),
          cancel: vi.fn(() => settle(new RenderingCancelledException('cancelled'))),
        };
        renders.push(render);
        return render;
      },
    })),
  };
}

function loadingTask(result: Promise<unknown>) {
  return { promise: result, destroy: vi.fn(async () => undefined) };
}

let view: Mounted | undefined;
const buttons = () => Array.from(view!.container.querySelectorAll<HTMLButtonElement>('.viewer-controls button'));
const byText = (text: string) => buttons().find((b) => b.textContent === text)!;
const figures = () => Array.from(view!.container.querySelectorAll('.viewer-figure'), (f) => f.textContent);

beforeEach(() => {
  renders = [];
  drawing = 0;
  overlapped = false;
  vi.mocked(getDocument).mockReset();
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  vi.restoreAllMocks();
});

describe('PdfViewer', () => {
  it.each([
    ['an ordinary page at its zoom', { width: 595, height: 842 }, { width: 892, height: 1263, styled: '' }],
    ['a page that declares itself 200 inches square, with its pixels bounded at its full size on screen', { width: 14400, height: 14400 }, { width: 5792, height: 5792, styled: '21600px' }],
  ])('draws %s', async (_, size, expected) => {
    vi.mocked(getDocument).mockReturnValue(loadingTask(Promise.resolve(fakeDocument(1, size))) as never);
    view = mount(<PdfViewer src="" data={new Uint8Array([1])} />);
    await flush();
    const canvas = view.container.querySelector('canvas')!;
    expect([canvas.width, canvas.height, canvas.style.width]).toEqual([expected.width, expected.height, expected.styled]);
    expect(canvas.width * canvas.height).toBeLessThanOrEqual(CANVAS_PIXEL_LIMIT);
    expect(vi.mocked(getDocument).mock.calls[0][0]).toMatchObject({ maxImageSize: expect.any(Number) });
  });

  it('hands pdf.js a copy of the bytes, so the content record stays whole', async () => {
    const data = new Uint8Array([1, 2, 3]);
    vi.mocked(getDocument).mockReturnValue(loadingTask(Promise.resolve(fakeDocument(1))) as never);
    view = mount(<PdfViewer src="" data={data} />);
    await flush();
    const passed = vi.mocked(getDocument).mock.calls[0][0] as { data: Uint8Array };
    expect(passed.data).toEqual(data);
    expect(passed.data).not.toBe(data);
  });

  it('shows the load failure, and a following valid PDF from its first page', async () => {
    vi.mocked(getDocument).mockReturnValueOnce(loadingTask(Promise.reject(new Error('bad'))) as never);
    view = mount(<PdfViewer src="" data={new Uint8Array([9])} />);
    await flush();
    expect(view.container.textContent).toBe('viewer.pdfLoadFailed');

    vi.mocked(getDocument).mockReturnValueOnce(loadingTask(Promise.resolve(fakeDocument(3))) as never);
    view.rerender(<PdfViewer src="" data={new Uint8Array([1])} />);
    await flush();
    expect(figures()).toEqual(['1 / 3', '150%']);
    expect(renders).toHaveLength(1);
  });

  it('bounds paging and zoom', async () => {
    vi.mocked(getDocument).mockReturnValue(loadingTask(Promise.resolve(fakeDocument(2))) as never);
    view = mount(<PdfViewer src="" data={new Uint8Array([1])} />);
    await flush();
    expect(byText('viewer.prevPage').disabled).toBe(true);
    click(byText('viewer.nextPage'));
    await flush();
    expect(figures()[0]).toBe('2 / 2');
    expect(byText('viewer.nextPage').disabled).toBe(true);
    for (let i = 0; i < 10; i++) click(byText('-'));
    await flush();
    expect(figures()[1]).toBe('50%');
    for (let i = 0; i < 20; i++) click(byText('+'));
    await flush();
    expect(figures()[1]).toBe('400%');
  });

  it('never draws two renders on the canvas at once: the running one is cancelled and awaited', async () => {
    vi.mocked(getDocument).mockReturnValue(loadingTask(Promise.resolve(fakeDocument(1))) as never);
    view = mount(<PdfViewer src="" data={new Uint8Array([1])} />);
    await flush();
    expect(renders).toHaveLength(1);
    click(byText('+'));
    click(byText('+'));
    await flush();
    expect(renders[0].cancel).toHaveBeenCalled();
    expect(overlapped).toBe(false);
    // only the latest zoom is drawn once the earlier render has let go
    expect(renders.map((r) => r.scale)).toEqual([1.5, 2]);
    renders[1].finish();
    await flush();
    expect(view.container.textContent).not.toContain('viewer.renderFailed');
  });

  it('reports a page that fails to draw', async () => {
    const doc = fakeDocument(1);
    doc.getPage.mockRejectedValueOnce(new Error('broken page'));
    vi.mocked(getDocument).mockReturnValue(loadingTask(Promise.resolve(doc)) as never);
    view = mount(<PdfViewer src="" data={new Uint8Array([1])} />);
    await flush();
    expect(view.container.textContent).toBe('viewer.renderFailed');
  });

  it('destroys a document that arrives after the view went away', async () => {
    let deliver!: (doc: unknown) => void;
    const task = loadingTask(new Promise((resolve) => (deliver = resolve)));
    vi.mocked(getDocument).mockReturnValue(task as never);
    view = mount(<PdfViewer src="" data={new Uint8Array([1])} />);
    view.unmount();
    view = undefined;
    expect(task.destroy).toHaveBeenCalled();
    deliver(fakeDocument(1));
    await flush();
    expect(renders).toHaveLength(0);
  });
});
