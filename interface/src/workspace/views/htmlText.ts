// Pure helpers of the HTML view.

/** The text a page would show: scripts, styles and then every tag removed, trimmed. */
export function visibleHtmlText(html: string): string {
  return html
    .replace(/<script\b[\s\S]*?<\/script\s*>/gi, '')
    .replace(/<style\b[\s\S]*?<\/style\s*>/gi, '')
    .replace(/<[^>]*>/g, '')
    .trim();
}

/** Pages with more than 20 visible characters open as a preview, others as source. */
export function initialHtmlMode(html: string): 'preview' | 'source' {
  return visibleHtmlText(html).length > 20 ? 'preview' : 'source';
}

/**
 * The preview frame may run the page's scripts and nothing else. Above all it
 * never gets same-origin rights, so it cannot reach the command bridge.
 */
export const HTML_PREVIEW_SANDBOX = 'allow-scripts';
