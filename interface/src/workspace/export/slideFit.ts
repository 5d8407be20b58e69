// Spreads a slide that holds more than its box over further slides with the same
// title, by an estimate of how the text wraps: PptxGenJS cannot measure text.
// Sizes in points; the boxes are those the presentation draws.
import type { Slide, SlideBullet } from './slides';

const BOX_WIDTH = 11.5 * 72;
/** Inner margin of a text box on each side. */
const INSET = 7.2;
/** The bullet box, from 1.6 in down to the foot of the slide. */
const BULLET_ROOM = 5 * 72 - 2 * INSET;
/** Room above the code box when both share a slide (it starts at 5.2 in). */
const BULLET_ROOM_ABOVE_CODE = (5.2 - 1.6) * 72 - 2 * INSET;
const LINE_SPACING = 1.2;
const SPACE_AFTER = 6;
export const CODE_SIZE = 11;
/** Code lines in the code box below bullets (1.8 in high). */
export const CODE_LINES_BELOW_BULLETS = Math.floor((1.8 * 72 - 2 * INSET) / (CODE_SIZE * LINE_SPACING));
/** Code lines on a slide of code alone (1.6 in down to 7 in). */
export const CODE_LINES_ALONE = Math.floor((5.4 * 72 - 2 * INSET) / (CODE_SIZE * LINE_SPACING));

export interface FittedSlide extends Slide {
  /** Estimated lines of the code box, its wrapped lines counted. */
  codeLines: number;
}

export const bulletSize = (level: number) => 16 - 2 * level;
export const bulletIndent = (level: number) => 18 + 12 * level;

// Wide (CJK, full-width) characters take a whole em; other text about half of one.
const WIDE = /[\u1100-\u115f\u2e80-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6]/u;
function textWidthEm(text: string, average: number): number {
  let width = 0;
  for (const char of text) width += WIDE.test(char) ? 1 : average;
  return width;
}

function bulletHeight(bullet: SlideBullet): number {
  const size = bulletSize(bullet.level);
  const room = BOX_WIDTH - 2 * INSET - bulletIndent(bullet.level) * (bullet.level + 1);
  const width = bullet.runs.reduce((sum, run) => sum + textWidthEm(run.text, run.code ? 0.6 : 0.55) * size, 0);
  return Math.max(1, Math.ceil(width / room)) * size * LINE_SPACING + SPACE_AFTER;
}

interface CodeLine {
  text: string;
  /** Rows the line takes in the box once wrapped. */
  rows: number;
}

function codeLines(code: string): CodeLine[] {
  const perRow = Math.floor((BOX_WIDTH - 2 * INSET) / (0.6 * CODE_SIZE));
  return code.split('\n').map((text) => ({ text, rows: Math.max(1, Math.ceil(textWidthEm(text, 1) / perRow)) }));
}

/** As many lines as fill `limit` rows (at least one, so every slide moves on), and the rows they use. */
function takeCode(lines: CodeLine[], limit: number): { taken: CodeLine[]; rows: number } {
  let rows = 0;
  let count = 0;
  while (count < lines.length && (count === 0 || rows + lines[count].rows <= limit)) rows += lines[count++].rows;
  return { taken: lines.slice(0, count), rows };
}

const joinCode = (lines: CodeLine[]) => lines.map((line) => line.text).join('\n');

/**
 * A slide as one or more slides that each hold what their boxes can show:
 * bullets continue on the next slide when the box is full, the code box goes
 * below the last bullets when they leave room for it, and long code continues
 * on slides of its own. Continuation slides repeat the title with their number.
 */
export function fitSlide(slide: Slide): FittedSlide[] {
  const pages: FittedSlide[] = [];
  let page: FittedSlide = { title: slide.title, bullets: [], code: '', codeLines: 0 };
  let used = 0;
  for (const bullet of slide.bullets) {
    const height = bulletHeight(bullet);
    if (page.bullets.length > 0 && used + height > BULLET_ROOM) {
      pages.push(page);
      page = { title: slide.title, bullets: [], code: '', codeLines: 0 };
      used = 0;
    }
    page.bullets.push(bullet);
    used += height;
  }
  let code = slide.code === '' ? [] : codeLines(slide.code);
  if (code.length > 0 && page.bullets.length > 0) {
    if (used <= BULLET_ROOM_ABOVE_CODE) {
      const { taken, rows } = takeCode(code, CODE_LINES_BELOW_BULLETS);
      page.code = joinCode(taken);
      page.codeLines = rows;
      code = code.slice(taken.length);
    }
    if (code.length > 0) {
      pages.push(page);
      page = { title: slide.title, bullets: [], code: '', codeLines: 0 };
    }
  }
  while (code.length > 0) {
    const { taken, rows } = takeCode(code, CODE_LINES_ALONE);
    page.code = joinCode(taken);
    page.codeLines = rows;
    code = code.slice(taken.length);
    if (code.length > 0) {
      pages.push(page);
      page = { title: slide.title, bullets: [], code: '', codeLines: 0 };
    }
  }
  pages.push(page);
  if (slide.title !== '' && pages.length > 1) {
    pages.forEach((fitted, i) => {
      if (i > 0) fitted.title = `${slide.title} (${i + 1}/${pages.length})`;
    });
  }
  return pages;
}

export function fitSlides(slides: Slide[]): FittedSlide[] {
  return slides.flatMap(fitSlide);
}
