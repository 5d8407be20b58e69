// Builds the .pptx bytes from the slides with PptxGenJS.
import PptxGenJS from 'pptxgenjs';
import type { Slide } from './slides';

export async function buildPptx(title: string, slides: Slide[]): Promise<Uint8Array> {
  const pres = new PptxGenJS();
  pres.title = title;
  pres.layout = 'LAYOUT_WIDE';
  for (const model of slides) {
    const slide = pres.addSlide();
    slide.background = { color: 'FFFFFF' };
    if (model.title !== '') {
      slide.addText(model.title, {
        x: 0.8, y: 0.5, w: 11.5, h: 0.8,
        fontSize: 28, fontFace: 'Arial', bold: true, color: '1c1917', valign: 'top',
      });
    }
    if (model.bullets.length > 0) {
      slide.addText(
        model.bullets.map((bullet) => ({
          text: bullet.text,
          options: {
            fontSize: 16 - 2 * bullet.level,
            fontFace: 'Arial',
            color: '44403c',
            bullet: { indent: 18 + 12 * bullet.level },
            indentLevel: bullet.level,
            paraSpaceAfter: 6,
            breakLine: true,
          },
        })),
        { x: 0.8, y: 1.6, w: 11.5, h: 5, valign: 'top' },
      );
    }
    if (model.code !== '') {
      slide.addText(model.code, {
        x: 0.8, y: model.bullets.length > 0 ? 5.2 : 1.6, w: 11.5, h: 1.8,
        fontSize: 11, fontFace: 'Courier New', color: 'e7e5e4', fill: { color: '1c1917' }, valign: 'top',
      });
    }
  }
  const buffer = (await pres.write({ outputType: 'arraybuffer' })) as ArrayBuffer;
  return new Uint8Array(buffer);
}
