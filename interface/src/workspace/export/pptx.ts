// Builds the .pptx bytes from the fitted slides with PptxGenJS.
import JSZip from 'jszip';
import PptxGenJS from 'pptxgenjs';
import { CODE_SIZE, bulletIndent, bulletSize, type FittedSlide } from './slideFit';
import type { SlideBullet } from './slides';

const TEXT_COLOUR = '44403c';
const LINK_COLOUR = '2563EB';

function bulletRuns(bullet: SlideBullet): PptxGenJS.TextProps[] {
  const size = bulletSize(bullet.level);
  return bullet.runs.map((run, i) => ({
    text: run.text,
    options: {
      fontSize: size,
      fontFace: run.code ? 'Courier New' : 'Arial',
      color: run.link ? LINK_COLOUR : TEXT_COLOUR,
      bold: run.bold,
      italic: run.italic,
      strike: run.strike ? 'sngStrike' : undefined,
      hyperlink: run.link ? { url: run.link } : undefined,
      // The paragraph's own settings sit on its first run, the line break on its last.
      ...(i === 0 ? { bullet: { indent: bulletIndent(bullet.level) }, indentLevel: bullet.level, paraSpaceAfter: 6 } : {}),
      breakLine: i === bullet.runs.length - 1,
    },
  }));
}

/**
 * PptxGenJS writes paragraph properties before every run of a paragraph; a
 * paragraph may have them only once, first. The later ones are dropped, or
 * PowerPoint calls the file damaged.
 */
export async function dropRepeatedParagraphProperties(bytes: ArrayBuffer): Promise<Uint8Array> {
  const zip = await JSZip.loadAsync(bytes);
  for (const name of Object.keys(zip.files).filter((file) => /^ppt\/slides\/slide\d+\.xml$/.test(file))) {
    const xml = await zip.file(name)!.async('string');
    zip.file(name, xml.replace(/(<\/a:r>)<a:pPr\b[^>]*>.*?<\/a:pPr>/g, '$1').replace(/(<\/a:r>)<a:pPr\b[^>]*\/>/g, '$1'));
  }
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}

export async function buildPptx(title: string, slides: FittedSlide[]): Promise<Uint8Array> {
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
      slide.addText(model.bullets.flatMap(bulletRuns), { x: 0.8, y: 1.6, w: 11.5, h: 5, valign: 'top' });
    }
    if (model.code !== '') {
      // Below bullets the box keeps its 1.8 in; alone it grows with its code down to the slide's foot.
      const alone = model.bullets.length === 0;
      const height = alone ? Math.min(5.4, Math.max(1.8, (model.codeLines * CODE_SIZE * 1.2 + 14.4) / 72)) : 1.8;
      slide.addText(model.code, {
        x: 0.8, y: alone ? 1.6 : 5.2, w: 11.5, h: height,
        fontSize: CODE_SIZE, fontFace: 'Courier New', color: 'e7e5e4', fill: { color: '1c1917' }, valign: 'top',
      });
    }
  }
  const buffer = (await pres.write({ outputType: 'arraybuffer' })) as ArrayBuffer;
  return dropRepeatedParagraphProperties(buffer);
}
