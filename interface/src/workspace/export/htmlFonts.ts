// Carries the bundled Chinese serif into an exported page: only the subsets whose
// character ranges the document uses are inlined, as data URLs, so the page shows
// its Chinese text in the same face without any outside file.

import { fontAsData, parseUnicodeRange, reaches } from './fontSources';

const FAMILY = 'Noto Serif SC';
const WEIGHTS = new Set(['400', '600', 'normal', 'bold']);

function fontFaceRules(): CSSFontFaceRule[] {
  const out: CSSFontFaceRule[] = [];
  const visit = (rules: CSSRuleList) => {
    for (const rule of Array.from(rules)) {
      if (typeof CSSFontFaceRule !== 'undefined' && rule instanceof CSSFontFaceRule) out.push(rule);
      else if ('cssRules' in rule && (rule as CSSGroupingRule).cssRules) visit((rule as CSSGroupingRule).cssRules);
    }
  };
  for (const sheet of Array.from(document.styleSheets)) {
    try {
      visit(sheet.cssRules);
    } catch {
      // unreadable sheet of another origin
    }
  }
  return out;
}

/** @font-face rules for the subsets of the bundled serif that the text needs; none without Chinese. */
export async function cjkFontFaces(text: string): Promise<string[]> {
  const codes = Array.from(new Set(Array.from(text).map((ch) => ch.codePointAt(0)!))).filter((c) => c >= 0x2e80);
  if (codes.length === 0) return [];
  const faces: string[] = [];
  for (const rule of fontFaceRules()) {
    const family = rule.style.getPropertyValue('font-family').replace(/["']/g, '').trim();
    if (family !== FAMILY) continue;
    const weight = rule.style.getPropertyValue('font-weight').trim() || '400';
    if (!WEIGHTS.has(weight)) continue;
    const range = rule.style.getPropertyValue('unicode-range');
    if (!reaches(parseUnicodeRange(range), codes)) continue;
    const src = /url\((["']?)([^"')]+\.woff2[^"')]*)\1\)/.exec(rule.style.getPropertyValue('src'));
    if (!src) continue;
    const url = new URL(src[2], rule.parentStyleSheet?.href ?? document.baseURI).href;
    faces.push(
      `@font-face{font-family:"${FAMILY}";font-style:normal;font-display:swap;font-weight:${weight};src:url(${await fontAsData(url)}) format("woff2");${range ? `unicode-range:${range};` : ''}}`,
    );
  }
  return faces;
}
