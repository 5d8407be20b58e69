// Draws a band of the PDF's page copy with the web engine's own rendering: the
// band, the page's style rules and the fonts and pictures it uses go into an SVG
// image (a foreignObject) that a canvas draws. In WebKitGTK this takes about
// half the time of html2canvas's reading of styles and text boxes and drawing
// them again, and the band comes out as the engine draws the page itself.
//
// An SVG image is a document of its own that loads nothing from outside, so
// what the band needs is written into it: the rules of the page's style sheets
// (media rules as the page evaluates them), the page's custom properties and
// inherited text style on stand-ins for <html> and <body>, the font faces the
// band's text can reach as data addresses, and pictures as data addresses.

import { blobAsData, covers, fileAsData, fontAsData, parseUnicodeRange, reaches, type CodeRange } from './fontSources';

const XHTML = 'http://www.w3.org/1999/xhtml';

// Text style that the export's container inherits from <body> in the page.
const INHERITED = [
  'font-family',
  'font-size',
  'font-weight',
  'font-style',
  'font-stretch',
  'font-variant',
  'font-feature-settings',
  'font-kerning',
  'line-height',
  'color',
  'letter-spacing',
  'word-spacing',
  'text-rendering',
  '-webkit-font-smoothing',
  'text-transform',
  'text-align',
  'text-indent',
  'white-space',
  'word-break',
  'overflow-wrap',
  'tab-size',
  'direction',
];

// Characters a band draws without having them in its text: list markers and numbers.
const GENERATED_TEXT = ' 0123456789.)•◦▪';

interface FaceRule {
  family: string;
  key: string;
  /** Code point ranges; none when the face covers everything. */
  ranges: CodeRange[];
  /** The rule's declarations without its src. */
  declarations: string;
  sources: Array<{ url: string; format: string }>;
}

/** A rectangle of the band copy, in CSS pixels from its top left corner. */
export interface BandRegion {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** One picture of a region of a band copy, that the bands inside it are drawn from. */
export interface BandPicture {
  /** Draws `region` (inside the picture's own) into the canvas's top left corner, at the picture's scale. */
  draw(region: BandRegion, target: HTMLCanvasElement, background: string): void;
}

export interface BandPainter {
  /**
   * A picture of the region of the copy, laid out `pageWidth` CSS pixels wide,
   * `scale` image pixels to the CSS pixel. Laying the copy out and decoding its
   * fonts are most of a band's cost: a picture is made once for several bands.
   */
  picture(copy: HTMLElement, pageWidth: number, region: BandRegion, scale: number): Promise<BandPicture>;
}

const unquote = (family: string) => family.trim().replace(/^["']|["']$/g, '');
const weightOf = (weight: string) => (weight === 'normal' || weight === '' ? '400' : weight === 'bold' ? '700' : weight);
const styleOf = (style: string) => (style === '' ? 'normal' : style);
const faceKey = (family: string, weight: string, style: string) => `${unquote(family)}|${weightOf(weight.trim())}|${styleOf(style.trim())}`;

/**
 * The faces a band's characters can be drawn in. The fallback family (the
 * bundled Chinese serif, last in every font list of the page) is wanted only
 * for characters no other face covers: its many small faces also cover
 * punctuation that the text faces draw, and every face written in makes each
 * band's picture larger and is decoded by the engine on its first use.
 */
export function facesFor<T extends { family: string; ranges: readonly CodeRange[] }>(
  faces: T[],
  codes: Set<number>,
  fallbackFamily: string,
): T[] {
  const primary = faces.filter((face) => face.family !== fallbackFamily);
  const left = Array.from(codes).filter((code) => !primary.some((face) => covers(face.ranges, code)));
  return [
    ...primary.filter((face) => reaches(face.ranges, codes)),
    ...(left.length > 0 ? faces.filter((face) => face.family === fallbackFamily && reaches(face.ranges, left)) : []),
  ];
}

/** The url(...) sources of a src value, resolved against the sheet they came from. */
function sourcesOf(src: string, base: string): Array<{ url: string; format: string }> {
  const found: Array<{ url: string; format: string }> = [];
  const pattern = /url\(\s*(?:"([^"]*)"|'([^']*)'|([^)\s]*))\s*\)(?:\s*format\(\s*["']?([^"')]*)["']?\s*\))?/g;
  for (let match = pattern.exec(src); match; match = pattern.exec(src)) {
    const address = match[1] ?? match[2] ?? match[3] ?? '';
    try {
      found.push({ url: new URL(address, base).href, format: match[4] ?? '' });
    } catch {
      // An address that does not parse cannot be read.
    }
  }
  return found;
}

/**
 * The selector's subjects (the last compound of each selector in its list)
 * without their pseudo-classes and pseudo-elements: '' where that leaves
 * nothing (a subject of `*` or `:is(...)` alone).
 */
export function selectorSubjects(selectorText: string): string[] {
  const subjects: string[] = [];
  let depth = 0;
  let quote = '';
  // Where the current selector's subject starts, and where its first pseudo-class begins.
  let subject = 0;
  let pseudo = -1;
  const end = (at: number) => {
    subjects.push(selectorText.slice(subject, pseudo >= 0 ? pseudo : at).trim());
    subject = at + 1;
    pseudo = -1;
  };
  for (let at = 0; at < selectorText.length; at++) {
    const c = selectorText[at];
    if (c === '\\') {
      at++;
    } else if (quote) {
      if (c === quote) quote = '';
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === '(' || c === '[') {
      depth++;
    } else if (c === ')' || c === ']') {
      depth--;
    } else if (depth === 0) {
      if (c === ',') end(at);
      else if (c === ' ' || c === '>' || c === '+' || c === '~' || c === '\n' || c === '\t') {
        subject = at + 1;
        pseudo = -1;
      } else if (c === ':' && pseudo < 0) pseudo = at;
    }
  }
  end(selectorText.length);
  return subjects.map((text) => (text === '*' ? '' : text));
}

/**
 * Whether a style rule can apply to the page: some element of the page, or a
 * stand-in for <html> or <body>, is its subject. Ancestors, pseudo-classes and
 * pseudo-elements are not looked at, so a rule that applies is never dropped.
 */
function canApply(rule: CSSStyleRule, page: Element): boolean {
  if (rule.cssRules && rule.cssRules.length > 0) return true;
  return selectorSubjects(rule.selectorText).some((subject) => {
    if (subject === '') return true;
    try {
      return page.matches(subject) || page.querySelector(subject) !== null || document.documentElement.matches(subject) || document.body.matches(subject);
    } catch {
      return true;
    }
  });
}

interface CollectedRules {
  /** Every style rule's text. */
  all: string[];
  /** Those that can apply to the page, in the same order. */
  applying: string[];
  faces: FaceRule[];
}

function collectRules(rules: CSSRuleList, base: string, page: Element, out: CollectedRules) {
  for (const rule of Array.from(rules)) {
    if (rule instanceof CSSFontFaceRule) {
      const style = rule.style;
      const declarations: string[] = [];
      for (const name of Array.from(style)) {
        if (name !== 'src') declarations.push(`${name}:${style.getPropertyValue(name)}`);
      }
      out.faces.push({
        family: unquote(style.getPropertyValue('font-family')),
        key: faceKey(style.getPropertyValue('font-family'), style.getPropertyValue('font-weight'), style.getPropertyValue('font-style')),
        ranges: parseUnicodeRange(style.getPropertyValue('unicode-range')),
        declarations: declarations.join(';'),
        sources: sourcesOf(style.getPropertyValue('src'), base),
      });
    } else if (rule instanceof CSSImportRule) {
      try {
        if (rule.styleSheet) collectRules(rule.styleSheet.cssRules, rule.styleSheet.href ?? base, page, out);
      } catch {
        // A sheet from elsewhere keeps its rules to itself.
      }
    } else if (rule instanceof CSSMediaRule) {
      // The image's viewport is not the window's: media rules are decided as the page decides them.
      if (window.matchMedia(rule.media.mediaText).matches) collectRules(rule.cssRules, base, page, out);
    } else if (typeof CSSLayerBlockRule !== 'undefined' && rule instanceof CSSLayerBlockRule) {
      // A layer keeps its place in the cascade with only the rules that can apply.
      const open = `@layer ${rule.name}{`;
      out.all.push(open);
      out.applying.push(open);
      collectRules(rule.cssRules, base, page, out);
      out.all.push('}');
      out.applying.push('}');
    } else {
      const text = rule.cssText;
      out.all.push(text);
      if (!(rule instanceof CSSStyleRule) || canApply(rule, page)) out.applying.push(text);
    }
  }
}

/**
 * The window's style rules as text, media rules decided, all of them and those
 * that can apply to the page (most are the application's own, and parsing
 * them again in every band's picture cost a fifth of drawing it), and its font
 * faces.
 */
function pageRules(page: Element): { all: string; applying: string; faces: FaceRule[] } {
  const out: CollectedRules = { all: [], applying: [], faces: [] };
  for (const sheet of Array.from(document.styleSheets)) {
    let rules: CSSRuleList;
    try {
      rules = sheet.cssRules;
    } catch {
      continue;
    }
    collectRules(rules, sheet.href ?? document.baseURI, page, out);
  }
  return { all: out.all.join('\n'), applying: out.applying.join('\n'), faces: out.faces };
}

function loadedFaces(): Set<string> {
  const loaded = new Set<string>();
  document.fonts?.forEach((face) => {
    if (face.status === 'loaded') loaded.add(faceKey(face.family, face.weight, face.style));
  });
  return loaded;
}

const escapeText = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;');
const escapeAttribute = (text: string) => escapeText(text).replace(/"/g, '&quot;');

function attributes(element: Element, extraStyle: string): string {
  const parts: string[] = [];
  for (const attribute of Array.from(element.attributes)) {
    if (attribute.name === 'style' || attribute.name === 'xmlns' || attribute.name.includes(':')) continue;
    parts.push(`${attribute.name}="${escapeAttribute(attribute.value)}"`);
  }
  parts.push(`style="${escapeAttribute(extraStyle)}"`);
  return parts.join(' ');
}

/** Stand-ins for <html> (its attributes and custom properties) and <body> (its class and inherited text style). */
function frameOf(rules: string): { open: (placing: string) => string; close: string } {
  const root = getComputedStyle(document.documentElement);
  const names = new Set(rules.match(/--[A-Za-z0-9_-]+(?=\s*:)/g) ?? []);
  const custom = Array.from(names)
    .map((name) => [name, root.getPropertyValue(name).trim()])
    .filter(([, value]) => value !== '')
    .map(([name, value]) => `${name}:${value}`)
    .join(';');
  const body = getComputedStyle(document.body);
  const text = INHERITED.map((name) => [name, body.getPropertyValue(name)])
    .filter(([, value]) => value !== '')
    .map(([name, value]) => `${name}:${value}`)
    .join(';');
  return {
    open: (placing) => `<div xmlns="${XHTML}" ${attributes(document.documentElement, `${custom};${placing}`)}><div ${attributes(document.body, `${text};margin:0;position:relative`)}>`,
    close: '</div></div>',
  };
}

/**
 * Writes the copy's pictures in as data addresses. Only those of the copy
 * before are kept for the next (a picture can reach into two copies), so
 * a document of many pictures is not held in memory whole.
 */
async function inlinePictures(copy: HTMLElement, known: Map<string, Promise<string>>): Promise<void> {
  const used = new Set(Array.from(copy.querySelectorAll('img'), (image) => image.currentSrc || image.src));
  for (const src of Array.from(known.keys())) if (!used.has(src)) known.delete(src);
  await Promise.all(
    Array.from(copy.querySelectorAll('img')).map(async (image) => {
      image.removeAttribute('srcset');
      image.removeAttribute('loading');
      // The engine decodes a large picture after the first paint that asks
      // for it, and an image of the page is painted once: it came out blank.
      image.setAttribute('decoding', 'sync');
      const src = image.currentSrc || image.src;
      if (!src || src.startsWith('data:')) return;
      try {
        image.setAttribute('src', await fileAsData(src, known));
      } catch {
        // A picture that cannot be read is left out, as the page shows it.
        image.removeAttribute('src');
      }
    }),
  );
}

/**
 * The picture as a data address, not a blob's: the engine lets a canvas read
 * back an SVG picture with a foreignObject only when the picture came from
 * data. Percent-encoded, since its fonts are base64 already (base64 of that
 * cost a band as long as drawing it); read as base64 only where the text holds
 * a lone surrogate, which percent-encoding refuses.
 */
function svgAddress(svg: string): string | Promise<string> {
  try {
    return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  } catch {
    return blobAsData(new Blob([svg], { type: 'image/svg+xml' }));
  }
}

function loadImage(address: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('the page could not be drawn as an image'));
    image.src = address;
  });
}

/**
 * A painter for one export of `page` (the whole page the bands are copied
 * from): the page's rules are read once, fonts once a session.
 */
export function bandPainter(fallbackFamily: string, page: Element): BandPainter {
  const { all, applying, faces } = pageRules(page);
  const loaded = loadedFaces();
  const usable = faces.filter((face) => loaded.has(face.key) && face.sources.length > 0);
  const frame = frameOf(all);
  const styleText = escapeText(applying);
  const pictures = new Map<string, Promise<string>>();
  // Each face's rule is written once an export: most bands use the same faces,
  // and writing and escaping their hundreds of kilobytes cost every band again.
  const written = new Map<FaceRule, Promise<string>>();

  async function writeFace(face: FaceRule): Promise<string> {
    const sources: string[] = [];
    for (const source of face.sources) {
      try {
        sources.push(`url("${await fontAsData(source.url)}")${source.format ? ` format("${source.format}")` : ''}`);
      } catch {
        // The next source of the face, if any, stands in.
      }
    }
    return sources.length > 0 ? escapeText(`@font-face{${face.declarations};src:${sources.join(',')}}`) : '';
  }

  function faceRule(face: FaceRule): Promise<string> {
    let rule = written.get(face);
    if (!rule) {
      rule = writeFace(face);
      written.set(face, rule);
      // A face none of whose files could be read is tried again by the next band.
      void rule.then((text) => text === '' && written.delete(face));
    }
    return rule;
  }

  async function fontRules(text: string): Promise<string> {
    const codes = new Set<number>();
    for (const character of text + GENERATED_TEXT) codes.add(character.codePointAt(0)!);
    return (await Promise.all(facesFor(usable, codes, fallbackFamily).map(faceRule))).join('\n');
  }

  return {
    async picture(band, pageWidth, region, scale) {
      const copy = band.cloneNode(true) as HTMLElement;
      // The band sits off screen in the page; in the image it is the whole view.
      Object.assign(copy.style, { position: 'relative', left: '0', top: '0' });
      const [fonts] = await Promise.all([fontRules(band.textContent ?? ''), inlinePictures(copy, pictures)]);
      const markup = new XMLSerializer().serializeToString(copy);
      performance.mark('velsor:pdf-picture-copied');
      const width = Math.round(region.width * scale);
      const height = Math.round(region.height * scale);
      const svg =
        `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}">` +
        `<foreignObject x="0" y="0" width="${width}" height="${height}">` +
        // Scaled and moved by CSS: the engine draws a foreignObject's content
        // unscaled by the SVG's own viewBox and transforms.
        frame.open(`width:${pageWidth}px;transform-origin:0 0;transform:scale(${scale}) translate(${-region.left}px,${-region.top}px)`) +
        `<style>${fonts}\n${styleText}</style>${markup}${frame.close}</foreignObject></svg>`;
      const image = await loadImage(await svgAddress(svg));
      return {
        draw(part, target, background) {
          const context = target.getContext('2d');
          if (!context) throw new Error('the page image has no drawing surface');
          const width = Math.round(part.width * scale);
          const height = Math.round(part.height * scale);
          context.fillStyle = background;
          context.fillRect(0, 0, width, height);
          // The picture is vector: a part that starts between two pixels is drawn there, not resampled.
          const x = (part.left - region.left) * scale;
          const y = (part.top - region.top) * scale;
          context.drawImage(image, x, y, width, height, 0, 0, width, height);
        },
      };
    },
  };
}
