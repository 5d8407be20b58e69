// A picture, zoomable with the wheel and the buttons below it.
import { useState } from 'react';
import { pictureRefusal, type RefusedPicture } from '../../shell/pictureDoor';
import { PICTURE_PIXEL_LIMIT } from '../kinds/pictureSize';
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

export function ImageView({ src }: ImageViewProps) {
  const { t } = useLanguage();
  const [zoom, setZoom] = useState(1);
  const [natural, setNatural] = useState<{ src: string; width: number; height: number } | null>(null);
  const [refused, setRefused] = useState<{ src: string; size: RefusedPicture } | null>(null);
  const { min, max, step, wheelStep } = IMAGE_ZOOM;
  // Its size is known once its header has arrived; until then it is not drawn, so not decoded.
  const sized = natural?.src === src ? natural : null;
  // The file door does not give a picture that would decode to gigabytes; a
  // dropped file's, which does not pass it, is held to the same bound here.
  const tooLarge = refused?.src === src ? refused.size : sized && sized.width * sized.height > PICTURE_PIXEL_LIMIT ? sized : null;
  if (tooLarge) {
    return <div className="viewer-notice">{t('viewer.pictureTooLarge', { cols: tooLarge.width, rows: tooLarge.height })}</div>;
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
        onError={() => {
          setNatural({ src, width: 0, height: 0 });
          void pictureRefusal(src).then((size) => size && setRefused({ src, size }));
        }}
        onWheel={(event) => {
          const delta = event.deltaY > 0 ? -wheelStep : event.deltaY < 0 ? wheelStep : 0;
          if (delta !== 0) setZoom((z) => stepZoom(z, delta, min, max));
        }}
      />
    </ZoomFrame>
  );
}
