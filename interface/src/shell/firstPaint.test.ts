import { afterEach, describe, expect, test, vi } from 'vitest';
import { afterFirstPaint } from './firstPaint';

type Callback = (list: { getEntriesByName: (name: string) => unknown[] }) => void;

/** A paint observer the test reports entries to. */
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
});

describe('afterFirstPaint', () => {
  test('runs once the first contentful paint is reported, not before, and only once', () => {
    vi.useFakeTimers();
    const report = fakePaintObserver();
    const work = vi.fn();
    afterFirstPaint(work);
    report('first-paint');
    vi.advanceTimersByTime(100);
    expect(work).not.toHaveBeenCalled();
    report('first-contentful-paint');
    expect(work).toHaveBeenCalledTimes(1);
    // the fallback timer went with the paint
    vi.advanceTimersByTime(10000);
    expect(work).toHaveBeenCalledTimes(1);
  });

  test('still runs when no paint is ever reported', () => {
    vi.useFakeTimers();
    fakePaintObserver();
    const work = vi.fn();
    afterFirstPaint(work);
    vi.advanceTimersByTime(2900);
    expect(work).not.toHaveBeenCalled();
    vi.advanceTimersByTime(200);
    expect(work).toHaveBeenCalledTimes(1);
  });

  test('runs on the next turn where the engine reports no paints', () => {
    vi.useFakeTimers();
    vi.stubGlobal('PerformanceObserver', undefined);
    const work = vi.fn();
    afterFirstPaint(work);
    expect(work).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(work).toHaveBeenCalledTimes(1);
  });
});
