// Zoom steps of the picture and PDF viewers, kept within their bounds.

export const IMAGE_ZOOM = { min: 0.1, max: 5, step: 0.25, wheelStep: 0.1 } as const;
export const PDF_ZOOM = { min: 0.5, max: 4, step: 0.25, initial: 1.5 } as const;

/** Adds a step to a zoom factor within [min, max], rounded to avoid drifting binary fractions. */
export function stepZoom(zoom: number, delta: number, min: number, max: number): number {
  const next = Math.round((zoom + delta) * 1000) / 1000;
  return Math.min(max, Math.max(min, next));
}

export function zoomPercent(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}
