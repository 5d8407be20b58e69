// A standalone HTML page of the document with the theme and code colours inlined.

const LIGHT_VARIABLES =
  ':root{--bg:#f8f8f7;--surface:#fff;--text:#1c1917;--text-2:#78716c;--text-3:#a8a29e;--border:#e7e5e4;--border-s:#ececea;--sidebar-bg:#f2f1ef;--color-accent:#2563eb;}';
const DARK_VARIABLES =
  '[data-theme="dark"]{--bg:#1a1918;--surface:#242220;--text:#e7e5e4;--text-2:#a8a29e;--text-3:#78716c;--border:#3a3836;--border-s:#2e2c2a;--sidebar-bg:#1f1e1c;--color-accent:#60a5fa;}';
const BODY_RULE =
  'body{margin:0;padding:40px;background:var(--bg);color:var(--text);font-family:-apple-system, BlinkMacSystemFont, "Segoe UI", "Noto Serif SC", sans-serif;}';

export function escapeHtmlText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

interface RuleLike {
  cssText: string;
  cssRules?: ArrayLike<RuleLike>;
}

function isLayerBlock(rule: RuleLike): boolean {
  return typeof CSSLayerBlockRule !== 'undefined' && rule instanceof CSSLayerBlockRule;
}

function collectRules(rules: ArrayLike<RuleLike>, wanted: (text: string) => boolean, out: string[]): void {
  for (let i = 0; i < rules.length; i++) {
    const rule = rules[i];
    // Cascade layers hold most of the page's styles; looking inside them keeps the
    // page from inlining every utility class along with the theme.
    if (isLayerBlock(rule) && rule.cssRules) {
      collectRules(rule.cssRules, wanted, out);
    } else if (wanted(rule.cssText)) {
      out.push(monospaceBeforeFallback(rule.cssText));
    }
  }
}

const CJK_FALLBACK = /^["']?Noto Serif SC["']?$/i;

/** A font-family value split into its families, commas inside quotes kept. */
function families(value: string): string[] {
  return value.match(/(?:"[^"]*"|'[^']*'|[^,])+/g)?.map((family) => family.trim()) ?? [];
}

/**
 * The rule with every code font list ordered named code faces, the generic
 * monospace, then the Chinese serif. In the window the named faces are
 * bundled; a page opened elsewhere usually lacks them, and its inlined
 * serif, which covers Latin letters too, then drew the code in a serif face.
 * Chinese in code still reaches the serif wherever the generic face lacks it.
 */
export function monospaceBeforeFallback(rule: string): string {
  return rule.replace(/(font-family\s*:\s*)([^;}]+)/gi, (whole, name: string, value: string) => {
    const list = families(value.replace(/\s*!important\s*$/i, ''));
    const generic = list.findIndex((family) => family.toLowerCase() === 'monospace');
    const fallback = list.findIndex((family) => CJK_FALLBACK.test(family));
    if (generic < 0 || fallback < 0 || generic < fallback) return whole;
    const important = /!important\s*$/i.test(value) ? ' !important' : '';
    const ordered = [...list.slice(0, fallback), list[generic], ...list.slice(fallback).filter((_, i) => i !== generic - fallback)];
    return `${name}${ordered.join(', ')}${important}${/\s$/.test(value) ? ' ' : ''}`;
  });
}

/** Rules of the page's readable style sheets that style the theme or highlighted code. */
export function themeStyleRules(themeId: string, sheets: ArrayLike<CSSStyleSheet> = document.styleSheets): string[] {
  const needle = '.theme-' + themeId;
  const wanted = (text: string) => text.includes(needle) || text.includes('.hljs');
  const out: string[] = [];
  for (let i = 0; i < sheets.length; i++) {
    let rules: CSSRuleList;
    try {
      rules = sheets[i].cssRules;
    } catch {
      continue; // a sheet from another origin cannot be read
    }
    if (rules) collectRules(rules as unknown as ArrayLike<RuleLike>, wanted, out);
  }
  return out;
}

/**
 * In the window a document's ids carry the sanitiser's prefix so they cannot
 * stand in for the page's own objects; a page of its own, without scripts,
 * needs no prefix, and its in-document links then find their headings.
 */
export function withPlainIds(html: string): string {
  return html.replace(/(<[^>]*\s(?:id|name)=")user-content-/g, '$1');
}

export interface HtmlPageInput {
  bodyHtml: string;
  themeId: string;
  dark: boolean;
  base: string;
  styleRules: string[];
  /** Extra @font-face rules (data URLs) so the page shows Chinese text with the bundled font. */
  fontFaces?: string[];
}

export function buildHtmlPage({ bodyHtml, themeId, dark, base, styleRules, fontFaces = [] }: HtmlPageInput): string {
  return [
    '<!DOCTYPE html>',
    dark ? '<html lang="zh-CN" data-theme="dark">' : '<html lang="zh-CN">',
    '<head>',
    '<meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    `<title>${escapeHtmlText(base)}</title>`,
    '<style>',
    LIGHT_VARIABLES,
    dark ? DARK_VARIABLES : '',
    BODY_RULE,
    '.content{max-width:820px;margin:0 auto;}',
    ...fontFaces,
    ...styleRules,
    '</style>',
    '</head>',
    '<body>',
    '<div class="content">',
    `<article class="md-body theme-${themeId}">`,
    bodyHtml,
    '</article>',
    '</div>',
    '</body>',
    '</html>',
  ].join('\n');
}
