// Clicks on links inside a rendered document. The page itself never follows
// a link: web and mail addresses go to the system's handler, in-page anchors
// scroll, a relative link to a file of the workspace opens it as the tree
// would, and everything else is ignored.
import { invoke } from '../../shell/commands';
import { DOCUMENT_ID_PREFIX, isInsideFolder, resolveDocumentAddress } from '../render';

const EXTERNAL = /^(https?:|mailto:)/i;

export type LinkAction =
  | { kind: 'external'; url: string }
  | { kind: 'anchor'; id: string }
  /** `anchor`: the heading or element to show once the document is open, or empty. */
  | { kind: 'document'; path: string; anchor: string }
  | { kind: 'ignore' };

export interface LinkContext {
  documentPath: string;
  workspaceDir: string;
  onOpenDocument?: (path: string, anchor: string) => void;
}

function decodeFragment(fragment: string): string {
  try {
    return decodeURIComponent(fragment);
  } catch {
    return fragment;
  }
}

export function linkAction(href: string, context: Omit<LinkContext, 'onOpenDocument'> = { documentPath: '', workspaceDir: '' }): LinkAction {
  const trimmed = href.trim();
  if (EXTERNAL.test(trimmed)) return { kind: 'external', url: trimmed };
  if (trimmed.startsWith('#') && trimmed.length > 1) return { kind: 'anchor', id: decodeFragment(trimmed.slice(1)) };
  const path = resolveDocumentAddress(context.documentPath, trimmed);
  if (path === undefined || !isInsideFolder(path, context.workspaceDir)) return { kind: 'ignore' };
  const hash = trimmed.indexOf('#');
  const anchor = hash < 0 ? '' : decodeFragment(trimmed.slice(hash + 1));
  // A link to the shown document itself only moves within it.
  if (anchor && path === context.documentPath.replace(/\\/g, '/')) return { kind: 'anchor', id: anchor };
  return { kind: 'document', path, anchor };
}

/** The element an in-document link names: the sanitiser's prefixed id first, then the id or name as written. */
export function anchorTarget(root: ParentNode, id: string): Element | null {
  for (const attribute of ['id', 'name']) {
    for (const value of [DOCUMENT_ID_PREFIX + id, id]) {
      const found = root.querySelector(`[${attribute}="${CSS.escape(value)}"]`);
      if (found) return found;
    }
  }
  return null;
}

// <a> and <area> of HTML and <a> of SVG (whose address may be an xlink:href).
const LINK_LIKE = 'a, area';

function linkAddress(link: Element): string {
  return link.getAttribute('href') ?? link.getAttributeNS('http://www.w3.org/1999/xlink', 'href') ?? '';
}

export function handleDocumentLinkClick(event: MouseEvent | React.MouseEvent, context: LinkContext = { documentPath: '', workspaceDir: '' }): void {
  const target = event.target as Element | null;
  const link = target?.closest?.(LINK_LIKE) ?? null;
  if (!link) return;
  event.preventDefault();
  const action = linkAction(linkAddress(link), context);
  switch (action.kind) {
    case 'external':
      invoke('open_external_url', { url: action.url }).catch((error) => console.error('Open link failed:', error));
      break;
    case 'anchor': {
      const root = link.closest('.md-body, [data-find-area]') ?? document;
      // At once: a long document's blocks far from the view stand at estimated
      // heights, which a smooth scroll would aim by and then miss.
      anchorTarget(root, action.id)?.scrollIntoView({ block: 'start' });
      break;
    }
    case 'document':
      context.onOpenDocument?.(action.path, action.anchor);
      break;
    case 'ignore':
      break;
  }
}
