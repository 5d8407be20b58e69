// A picture, zoomable with the wheel and the buttons below it.
import { useState } from 'react';
import { useLanguage } from '../../shell/i18n';
import { IMAGE_ZOOM, stepZoom, zoomPercent } from './zoom';
import { ZoomFrame } from './ZoomFrame';

export interface ImageViewProps {
  src: string;
}

/**
 * The zoomed picture's width: the zoom times its width at 100 % (its own,
 * at most the area's). It is laid out that large, not scaled as it is drawn,
 * so the scroll area reaches all of it. A picture of no width of its own
 * (some SVG) takes the area's.
 */
function zoomedWidth(naturalWidth: number, zoom: number): { width: string; maxWidth: string } {
  const area = `${zoom * 100}%`;
  return naturalWidth > 0 ? { width: `${naturalWidth * zoom}px`, maxWidth: area } : { width: area, maxWidth: area };
}

/**
 * The most pixels a picture is drawn with: a file of a few hundred kilobytes
 * can declare 20,000 × 20,000 pixels, 1.6 GB once decoded for the screen.
 * The largest photographs cameras take stay below it.
 */
export const PICTURE_PIXEL_LIMIT = 100_000_000;

export function ImageView({ src }: ImageViewProps) {
  const { t } = useLanguage();
  const [zoom, setZoom] = useState(1);
  const [natural, setNatural] = useState<{ src: string; width: number; height: number } | null>(null);
  const { min, max, step, wheelStep } = IMAGE_ZOOM;
  // Its size is known once its header has arrived; until then it is not drawn, so not decoded.
  const sized = natural?.src === src ? natural : null;
  if (sized && sized.width * sized.height > PICTURE_PIXEL_LIMIT) {
    return <div className="viewer-notice">{t('viewer.pictureTooLarge', { cols: sized.width, rows: sized.height })}</div>;
  }

  return (
    <ZoomFrame
      className="image-view"
      areaClassName="image-view-area"
      controls={
        <>
          <button type="button" className="viewer-btn" onClick={() => setZoom((z) => stepZoom(z, -step, min, max))}>-</button>
          <span className="viewer-figure">{zoomPercent(zoom)}</span>
          <button type="button" className="viewer-btn" onClick={() => setZoom((z) => stepZoom(z, step, min, max))}>+</button>
          <button type="button" className="viewer-btn" onClick={() => setZoom(1)}>{t('viewer.reset')}</button>
        </>
      }
    >
      <img
        className="image-view-picture"
        src={src}
        alt={t('content.preview')}
        style={sized ? zoomedWidth(sized.width, zoom) : { display: 'none' }}
        onLoad={(event) => setNatural({ src, width: event.currentTarget.naturalWidth, height: event.currentTarget.naturalHeight })}
        onError={() => setNatural({ src, width: 0, height: 0 })}
        onWheel={(event) => {
          const delta = event.deltaY > 0 ? -wheelStep : event.deltaY < 0 ? wheelStep : 0;
          if (delta !== 0) setZoom((z) => stepZoom(z, delta, min, max));
        }}
      />
    </ZoomFrame>
  );
}
