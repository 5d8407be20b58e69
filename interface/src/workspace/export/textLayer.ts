// Where each piece of text sits on the rendered page, for the PDF's invisible
// text layer: one piece per line fragment of a text node, in CSS px relative to
// the page container.

export interface TextPiece {
  text: string;
  left: number;
  top: number;
  width: number;
  height: number;
  fontSize: number;
}

// Chinese and Japanese characters break lines anywhere, so each is its own token;
// other text breaks at white space.
const TOKEN = /[\u2e80-\u9fff\uf900-\ufaff\uff00-\uffef\u3000-\u303f]|[^\s\u2e80-\u9fff\uf900-\ufaff\uff00-\uffef\u3000-\u303f]+|\s+/gu;

export function collectTextPieces(root: HTMLElement, origin: DOMRect): TextPiece[] {
  const pieces: TextPiece[] = [];
  const range = document.createRange();
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const sizes = new Map<Element, number>();
  const preformatted = new Map<Element, boolean>();
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    const value = node.data;
    if (value.trim() === '') continue;
    const parent = node.parentElement;
    if (!parent) continue;
    let fontSize = sizes.get(parent);
    if (fontSize === undefined) {
      const style = getComputedStyle(parent);
      fontSize = parseFloat(style.fontSize) || 16;
      sizes.set(parent, fontSize);
      preformatted.set(parent, style.whiteSpace.startsWith('pre') || style.whiteSpace === 'break-spaces');
    }
    const pre = preformatted.get(parent)!;
    let line: TextPiece | null = null;
    const flush = () => {
      if (line && line.text.trim() !== '') pieces.push({ ...line, text: line.text.replace(/\s+$/, '') });
      line = null;
    };
    for (const match of value.matchAll(TOKEN)) {
      const token = match[0];
      const start = match.index!;
      if (/^\s+$/.test(token)) {
        if (pre && token.includes('\n')) flush();
        else if (line) line.text += pre ? token : ' ';
        continue;
      }
      range.setStart(node, start);
      range.setEnd(node, start + token.length);
      const rects = range.getClientRects();
      if (rects.length === 0) continue;
      const rect = rects[0];
      const last = rects[rects.length - 1];
      const top = rect.top - origin.top;
      const current = line as TextPiece | null;
      if (current && Math.abs(current.top - top) < Math.max(2, rect.height / 2)) {
        current.text += token;
        current.width = last.right - origin.left - current.left;
      } else {
        flush();
        line = { text: token, left: rect.left - origin.left, top, width: last.right - rect.left, height: rect.height, fontSize };
      }
    }
    flush();
  }
  range.detach();
  return pieces;
}
