// A picture, zoomable with the wheel and the buttons below it.
import { useState } from 'react';
import { useLanguage } from '../../shell/i18n';
import { IMAGE_ZOOM, stepZoom, zoomPercent } from './zoom';

export interface ImageViewProps {
  src: string;
}

export function ImageView({ src }: ImageViewProps) {
  const { t } = useLanguage();
  const [zoom, setZoom] = useState(1);
  const { min, max, step, wheelStep } = IMAGE_ZOOM;

  return (
    <div className="viewer-scroll image-view">
      <img
        className="image-view-picture"
        src={src}
        alt={t('content.preview')}
        style={{ transform: `scale(${zoom})` }}
        onWheel={(event) => {
          const delta = event.deltaY > 0 ? -wheelStep : event.deltaY < 0 ? wheelStep : 0;
          if (delta !== 0) setZoom((z) => stepZoom(z, delta, min, max));
        }}
      />
      <div className="viewer-controls">
        <button type="button" className="viewer-btn" onClick={() => setZoom((z) => stepZoom(z, -step, min, max))}>-</button>
        <span className="viewer-figure">{zoomPercent(zoom)}</span>
        <button type="button" className="viewer-btn" onClick={() => setZoom((z) => stepZoom(z, step, min, max))}>+</button>
        <button type="button" className="viewer-btn" onClick={() => setZoom(1)}>{t('viewer.reset')}</button>
      </div>
    </div>
  );
}
