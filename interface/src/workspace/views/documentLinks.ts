// Clicks on links inside a rendered document. The page itself never follows
// a link: web and mail addresses go to the system's handler, in-page anchors
// scroll, and everything else is ignored.
import { invoke } from '../../shell/commands';

const EXTERNAL = /^(https?:|mailto:)/i;

export function linkAction(href: string): 'external' | 'anchor' | 'ignore' {
  const trimmed = href.trim();
  if (EXTERNAL.test(trimmed)) return 'external';
  if (trimmed.startsWith('#') && trimmed.length > 1) return 'anchor';
  return 'ignore';
}

export function handleDocumentLinkClick(event: MouseEvent | React.MouseEvent): void {
  const target = event.target as Element | null;
  const anchor = target?.closest?.('a[href]') as HTMLAnchorElement | null;
  if (!anchor) return;
  event.preventDefault();
  const href = anchor.getAttribute('href') ?? '';
  switch (linkAction(href)) {
    case 'external':
      invoke('open_external_url', { url: href.trim() }).catch((error) => console.error('Open link failed:', error));
      break;
    case 'anchor': {
      const id = decodeURIComponent(href.trim().slice(1));
      const root = anchor.closest('.md-body') ?? document;
      const found = root.querySelector(`[id="${CSS.escape(id)}"]`) ?? root.querySelector(`[name="${CSS.escape(id)}"]`);
      found?.scrollIntoView({ behavior: 'smooth', block: 'start' });
      break;
    }
    case 'ignore':
      break;
  }
}
