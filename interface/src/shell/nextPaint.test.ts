import { act, createElement, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { afterNextPaint, usePaintedSinceMount } from './nextPaint';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

/** Animation frames the test runs by hand. */
function manualFrames() {
  const frames: FrameRequestCallback[] = [];
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
  return () => frames.splice(0).forEach((callback) => callback(0));
}

describe('afterNextPaint', () => {
  test('runs on the turn after the next frame, not in the frame, and only once', () => {
    vi.useFakeTimers();
    const frame = manualFrames();
    const work = vi.fn();
    afterNextPaint(work);
    vi.advanceTimersByTime(100);
    expect(work).not.toHaveBeenCalled();
    frame();
    // the frame itself is painted first
    expect(work).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(work).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(10000);
    expect(work).toHaveBeenCalledTimes(1);
  });

  test('still runs when no frame ever comes', () => {
    vi.useFakeTimers();
    manualFrames();
    const work = vi.fn();
    afterNextPaint(work);
    vi.advanceTimersByTime(2900);
    expect(work).not.toHaveBeenCalled();
    vi.advanceTimersByTime(200);
    expect(work).toHaveBeenCalledTimes(1);
  });

  test('runs on the next turn where there are no animation frames', () => {
    vi.useFakeTimers();
    vi.stubGlobal('requestAnimationFrame', undefined);
    const work = vi.fn();
    afterNextPaint(work);
    expect(work).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(work).toHaveBeenCalledTimes(1);
  });
});

describe('usePaintedSinceMount', () => {
  test('is false until the first frame has been painted, then stays true through later renders', () => {
    vi.useFakeTimers();
    const frame = manualFrames();
    const seen: boolean[] = [];
    let rerender = () => {};
    function Probe() {
      const [, setTick] = useState(0);
      rerender = () => setTick((n) => n + 1);
      seen.push(usePaintedSinceMount());
      return null;
    }
    const root = createRoot(document.createElement('div'));
    act(() => root.render(createElement(Probe)));
    act(() => vi.advanceTimersByTime(100));
    expect(seen.at(-1)).toBe(false);
    act(() => {
      frame();
      vi.advanceTimersByTime(0);
    });
    expect(seen.at(-1)).toBe(true);
    act(() => rerender());
    act(() => {
      frame();
      vi.advanceTimersByTime(5000);
    });
    expect(seen.slice(seen.indexOf(true))).not.toContain(false);
    act(() => root.unmount());
  });
});
