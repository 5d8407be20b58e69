// The frame of the views that zoom (a picture, a PDF page): what they show
// scrolls to its every edge however large it grows, and their buttons stand
// below the scrolling area, in view wherever it is scrolled.
import type { ReactNode } from 'react';

export interface ZoomFrameProps {
  /** Class of the whole frame. */
  className: string;
  /** Class of the scrolling area. */
  areaClassName: string;
  /** The buttons; none while there is nothing to act on. */
  controls?: ReactNode;
  children: ReactNode;
}

export function ZoomFrame({ className, areaClassName, controls, children }: ZoomFrameProps) {
  return (
    <div className={`zoom-frame ${className}`}>
      <div className={`viewer-scroll zoom-frame-area ${areaClassName}`}>{children}</div>
      {controls && <div className="viewer-controls zoom-frame-controls">{controls}</div>}
    </div>
  );
}
