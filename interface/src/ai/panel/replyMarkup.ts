// A message's text as markup. The whole text is escaped before anything is
// made of it, so model output can never become markup of its own; only the
// few elements made here survive the final cleaning.
import DOMPurify from 'dompurify';

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const escapeHtml = (text: string) => text.replace(/[&<>"']/g, (c) => ESCAPES[c]);

// Not after a backtick, "<" or a word character; an optional drive part;
// a path ending in an extension; ":line" and an optional "-end"; not before
// a backtick, ">" or a word character. "<" and ">" are escaped by now.
const REFERENCE =
  /(?<![`\w]|&lt;)(?:[A-Za-z]:[\\/])?([A-Za-z0-9_./\\-]*\.[A-Za-z0-9]+):(\d+)(?:-(\d+))?(?![`\w]|&gt;)/g;
const FENCE = /```([\s\S]*?)```/g;
const BOLD = /\*\*([^\n]+?)\*\*/g;
const INLINE_CODE = /`([^`]+)`/g;
const PLACEHOLDER = /\u0001(\d+)\u0002/g;

function inlineMarkup(escaped: string): string {
  const links: string[] = [];
  const marked = escaped.replace(REFERENCE, (_all, path: string, line: string, end?: string) => {
    const label = `${path}:${line}${end ? `-${end}` : ''}`;
    links.push(`<a class="reply-file-link" data-path="${path}" data-line="${line}" title="${label}">${label}</a>`);
    return `\u0001${links.length - 1}\u0002`;
  });
  return marked
    .replace(BOLD, '<strong>$1</strong>')
    .replace(INLINE_CODE, '<code>$1</code>')
    .replace(PLACEHOLDER, (_all, i: string) => links[Number(i)]);
}

function fencedCode(inside: string): string {
  const newline = inside.indexOf('\n');
  return `<pre class="reply-code"><code>${newline === -1 ? inside : inside.slice(newline + 1)}</code></pre>`;
}

// A code block stands on lines of its own, so the line feeds that end the
// line before it and the line of its closing fence would show as blank lines.
const beforeFence = (text: string) => (text.endsWith('\n') ? text.slice(0, -1) : text);
const afterFence = (text: string) => (text.startsWith('\n') ? text.slice(1) : text);

export function replyMarkup(text: string): string {
  const escaped = escapeHtml(text);
  let html = '';
  let last = 0;
  for (const match of escaped.matchAll(FENCE)) {
    const between = escaped.slice(last, match.index);
    html += inlineMarkup(beforeFence(last === 0 ? between : afterFence(between))) + fencedCode(match[1]);
    last = match.index + match[0].length;
  }
  html += inlineMarkup(last === 0 ? escaped : afterFence(escaped.slice(last)));
  return cleaned(html);
}

// Given a text, DOMPurify parses it into a document of its own on every call,
// which costs WebKitGTK milliseconds a message (a third of a second for a
// saved chat of a hundred). The markup is parsed instead in one document
// that has no window (nothing in it loads or runs) and cleaned where it
// stands, in a holder element of its own kind.
let inert: Document | null = null;
const HOLDER = 'span';

function cleaned(html: string): string {
  inert ??= document.implementation.createHTMLDocument('');
  const holder = inert.createElement(HOLDER);
  holder.innerHTML = html;
  DOMPurify.sanitize(holder, {
    ALLOWED_TAGS: ['strong', 'code', 'pre', 'a', HOLDER],
    ALLOWED_ATTR: ['class', 'title', 'data-path', 'data-line'],
    IN_PLACE: true,
  });
  return holder.innerHTML;
}

/** The file a preview reads: absolute references as they stand, others inside the workspace. */
export function previewPath(currentDir: string, path: string): string {
  if (path.startsWith('/') || !currentDir) return path;
  return `${currentDir}/${path}`;
}
