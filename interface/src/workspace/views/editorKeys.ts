// Key handling of the Markdown text area as pure edits: emphasis and link
// shortcuts, bracket and quote pairing, and pair-aware Backspace.
import { replaceRangeEdit, toggleWrapEdit, type TextEdit } from '../editor/textEdits';

const PAIRS: Record<string, string> = { '(': ')', '[': ']', '{': '}', '"': '"', "'": "'", '`': '`' };
const CLOSERS = new Set(Object.values(PAIRS));

export interface KeyInput {
  key: string;
  mod: boolean;
  shift: boolean;
}

/** The edit a key press makes, or null when the key is left to the browser. */
export function editForKey(value: string, start: number, end: number, input: KeyInput): TextEdit | null {
  const { key, mod, shift } = input;
  if (mod) {
    const lower = key.toLowerCase();
    if (lower === 'b' && !shift) return toggleWrapEdit(value, start, end, '**');
    if (lower === 'i' && !shift) return toggleWrapEdit(value, start, end, '*');
    if (lower === 'x' && shift) return toggleWrapEdit(value, start, end, '~~');
    if (lower === 'k' && !shift) {
      if (start === end) return replaceRangeEdit(value, start, end, '[text](url)');
      return replaceRangeEdit(value, start, end, '[' + value.slice(start, end) + '](url)');
    }
    return null;
  }
  if (key === 'Backspace') {
    if (start !== end || start === 0) return null;
    const before = value[start - 1];
    if (PAIRS[before] !== undefined && value[start] === PAIRS[before]) {
      return replaceRangeEdit(value, start - 1, start + 1, '');
    }
    return null;
  }
  if (key.length !== 1) return null;
  if (CLOSERS.has(key) && start === end && value[start] === key) {
    return { text: value, selectionStart: start + 1, selectionEnd: start + 1 };
  }
  const closer = PAIRS[key];
  if (closer === undefined) return null;
  if (start !== end) {
    const selected = value.slice(start, end);
    return {
      text: value.slice(0, start) + key + selected + closer + value.slice(end),
      selectionStart: start + 1,
      selectionEnd: end + 1,
    };
  }
  return replaceRangeEdit(value, start, end, key + closer, 1);
}

// Only known picture types name the file's extension; a type text from the
// clipboard never reaches a file name.
const IMAGE_EXTENSIONS: Record<string, string> = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/jpg': 'jpg',
  'image/gif': 'gif',
  'image/webp': 'webp',
  'image/bmp': 'bmp',
  'image/svg+xml': 'svg',
  'image/x-icon': 'ico',
  'image/vnd.microsoft.icon': 'ico',
  'image/avif': 'avif',
  'image/tiff': 'tiff',
};

export function pastedImageExtension(type: string): string {
  return IMAGE_EXTENSIONS[type.trim().toLowerCase()] ?? 'png';
}

/** Where a pasted picture is written: beside the document, named by the time. */
export function pastedImagePath(documentPath: string, type: string, now: number): { path: string; name: string } {
  const normalised = documentPath.replace(/\\/g, '/');
  const folder = normalised.slice(0, normalised.lastIndexOf('/'));
  const name = `paste-${now}.${pastedImageExtension(type)}`;
  return { path: `${folder}/${name}`, name };
}
