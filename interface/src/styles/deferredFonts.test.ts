import { afterEach, describe, expect, test, vi } from 'vitest';

// The sheet's import is what loadCjkFonts starts; counting it shows when the
// sheet was asked for. Each test gets a fresh module and a fresh sheet.
const sheetLoads = { count: 0 };
async function freshModule() {
  vi.resetModules();
  vi.doMock('./cjkFonts.css', () => {
    sheetLoads.count++;
    return {};
  });
  return import('./deferredFonts');
}

type Callback = (list: { getEntriesByName: (name: string) => unknown[] }) => void;

function fakePaintObserver() {
  const observers: Callback[] = [];
  class FakeObserver {
    static supportedEntryTypes = ['paint'];
    constructor(private readonly callback: Callback) {}
    observe() {
      observers.push(this.callback);
    }
    disconnect() {
      observers.splice(observers.indexOf(this.callback), 1);
    }
  }
  vi.stubGlobal('PerformanceObserver', FakeObserver);
  return (name: string) => {
    for (const observer of [...observers]) observer({ getEntriesByName: (asked) => (asked === name ? [{ name }] : []) });
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  sheetLoads.count = 0;
});

describe('the Chinese serif after the first paint', () => {
  test('is asked for once the first contentful paint is reported, not before, and only once', async () => {
    vi.useFakeTimers();
    const report = fakePaintObserver();
    const { loadCjkFontsAfterFirstPaint, loadCjkFonts } = await freshModule();
    loadCjkFontsAfterFirstPaint();
    report('first-paint');
    await vi.advanceTimersByTimeAsync(100);
    expect(sheetLoads.count).toBe(0);
    report('first-contentful-paint');
    await loadCjkFonts();
    // the fallback timer was cleared with the paint
    await vi.advanceTimersByTimeAsync(10000);
    expect(sheetLoads.count).toBe(1);
  });

  test('still comes when no paint is ever reported', async () => {
    vi.useFakeTimers();
    fakePaintObserver();
    const { loadCjkFontsAfterFirstPaint } = await freshModule();
    loadCjkFontsAfterFirstPaint();
    await vi.advanceTimersByTimeAsync(2900);
    expect(sheetLoads.count).toBe(0);
    await vi.advanceTimersByTimeAsync(200);
    await vi.waitFor(() => expect(sheetLoads.count).toBe(1));
  });
});
