// Pure Markdown edits around a selection. Each takes the text and the
// selection and gives the new text and the selection to restore; the text-area
// helpers (editingHelpers.ts) apply them.

export interface TextEdit {
  text: string;
  selectionStart: number;
  selectionEnd: number;
}

export const EMPTY_EMPHASIS_PLACEHOLDER = 'text';
export const TABLE_MAX_COLUMNS = 8;
export const TABLE_MAX_ROWS = 6;

/** Replaces start..end by the insertion; the caret goes to start + offset, or after the insertion. */
export function replaceRangeEdit(value: string, start: number, end: number, insertion: string, caretOffset?: number): TextEdit {
  const caret = start + (caretOffset ?? insertion.length);
  return { text: value.slice(0, start) + insertion + value.slice(end), selectionStart: caret, selectionEnd: caret };
}

/** Emphasis toggle: removes markers inside or right around the selection, else wraps it. */
export function toggleWrapEdit(value: string, start: number, end: number, marker: string): TextEdit {
  const m = marker.length;
  const selected = value.slice(start, end);
  if (selected.length >= 2 * m && selected.startsWith(marker) && selected.endsWith(marker)) {
    const inner = selected.slice(m, selected.length - m);
    return { text: value.slice(0, start) + inner + value.slice(end), selectionStart: start, selectionEnd: start + inner.length };
  }
  if (start >= m && value.slice(start - m, start) === marker && value.slice(end, end + m) === marker) {
    return {
      text: value.slice(0, start - m) + selected + value.slice(end + m),
      selectionStart: start - m,
      selectionEnd: end - m,
    };
  }
  const body = selected === '' ? EMPTY_EMPHASIS_PLACEHOLDER : selected;
  return {
    text: value.slice(0, start) + marker + body + marker + value.slice(end),
    selectionStart: start + m,
    selectionEnd: start + m + body.length,
  };
}

const HEADING_MARKER = /^#{1,6}[ \t]+/;

/** Line-prefix toggle on the first line of the selected block; headings replace each other. */
export function toggleLinePrefixEdit(value: string, start: number, end: number, prefix: string): TextEdit {
  const blockStart = start === 0 ? 0 : value.lastIndexOf('\n', start - 1) + 1;
  const nextBreak = value.indexOf('\n', end);
  const blockEnd = nextBreak < 0 ? value.length : nextBreak;
  const block = value.slice(blockStart, blockEnd);
  const before = value.slice(0, blockStart);
  const after = value.slice(blockEnd);
  if (block.startsWith(prefix)) {
    const rest = block.slice(prefix.length);
    return { text: before + rest + after, selectionStart: blockStart, selectionEnd: blockStart + rest.length };
  }
  const rest = prefix.startsWith('#') ? block.replace(HEADING_MARKER, '') : block;
  const bodyStart = blockStart + prefix.length;
  return { text: before + prefix + rest + after, selectionStart: bodyStart, selectionEnd: bodyStart + rest.length };
}

export function codeBlockEdit(value: string, start: number, end: number): TextEdit {
  return replaceRangeEdit(value, start, end, '```\n' + value.slice(start, end) + '\n```', 4);
}

export function horizontalRuleEdit(value: string, start: number, end: number): TextEdit {
  const lineBreakFirst = start > 0 && value[start - 1] !== '\n' ? '\n' : '';
  return replaceRangeEdit(value, start, end, lineBreakFirst + '\n---\n\n');
}

/** A Markdown table skeleton; `rows` counts the header row. */
export function makeTableMarkdown(rows: number, columns: number): string {
  const line = (cells: string[]) => '| ' + cells.join(' | ') + ' |';
  const columnNumbers = Array.from({ length: columns }, (_, index) => index + 1);
  const lines = [
    line(columnNumbers.map((n) => `Header ${n}`)),
    line(columnNumbers.map(() => '---')),
    ...Array.from({ length: Math.max(rows - 1, 0) }, () => line(columnNumbers.map(() => '   '))),
  ];
  return '\n' + lines.join('\n') + '\n';
}

const REFUSED_LINK_SCHEMES = ['javascript:', 'data:', 'vbscript:'];

/** The link text for the link dialog, or null when the address is refused (blank or a script-like scheme). */
export function linkMarkdown(address: string, displayText: string): string | null {
  const url = address.trim();
  if (url === '') return null;
  const lower = url.toLowerCase();
  if (REFUSED_LINK_SCHEMES.some((scheme) => lower.startsWith(scheme))) return null;
  const text = displayText.trim() === '' ? url : displayText.trim();
  return `[${text}](${url})`;
}

/**
 * An image reference to a file beside the document. A name that a bare link
 * destination cannot hold (blanks, brackets) goes in angle brackets, so
 * "My Photo.png" still links to the copied picture.
 */
export function imageMarkdown(fileName: string): string {
  const destination = /[\s()<>]/.test(fileName) ? `<${fileName.replace(/[<>]/g, encodeURIComponent)}>` : fileName;
  return `![](${destination})`;
}
