// Key handling of the Markdown text area as pure edits: emphasis and link
// shortcuts, bracket and quote pairing, and pair-aware Backspace.
//
// A partner the editor put in on its own is only a guess at what comes: it is
// typed over, taken back with its opener, replaced by the closer the user types
// instead (`[1, 2)`), and dropped when the line is left with Enter. A partner
// the user typed is text like any other and is never skipped or removed.
import { replaceRangeEdit, toggleWrapEdit, type TextEdit } from '../editor/textEdits';

const PAIRS: Record<string, string> = { '(': ')', '[': ']', '{': '}', '"': '"', "'": "'", '`': '`' };
const CLOSERS = new Set(Object.values(PAIRS));
const BRACKET_CLOSERS = new Set([')', ']', '}']);
const QUOTES = new Set(['"', "'"]);
const WORD_CHARACTER = /[\p{L}\p{N}]/u;
/** What may follow the caret for an opener to get a partner: the end, a space, a closer or punctuation that ends a phrase. */
const PAIR_BEFORE = /^(?:$|[\s)\]}.,;:!?"'`])/u;

export interface KeyInput {
  key: string;
  mod: boolean;
  shift: boolean;
}

/**
 * A key's edit; `partnerAt` is where a partner the editor put in on its own
 * now stands, `typedOver` says the key typed over the one after the caret.
 */
export interface KeyEdit extends TextEdit {
  partnerAt?: number;
  typedOver?: boolean;
}

/**
 * The edit a key press makes, or null when the key is left to the browser.
 * `partnerAfter`: the character after the caret is a partner the editor put in
 * on its own.
 */
export function editForKey(value: string, start: number, end: number, input: KeyInput, partnerAfter = false): KeyEdit | null {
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
  const collapsed = start === end;
  if (key === 'Backspace') {
    if (!collapsed || start === 0 || !partnerAfter) return null;
    const before = value[start - 1];
    if (PAIRS[before] !== undefined && value[start] === PAIRS[before]) {
      return replaceRangeEdit(value, start - 1, start + 1, '');
    }
    return null;
  }
  if (key === 'Enter') {
    // The line is left: a partner waiting after the caret would ride along into the next.
    if (!collapsed || !partnerAfter) return null;
    return replaceRangeEdit(value, start, start + 1, '', 0);
  }
  if (key.length !== 1) return null;
  if (collapsed && partnerAfter && CLOSERS.has(key)) {
    if (value[start] === key) return { text: value, selectionStart: start + 1, selectionEnd: start + 1, typedOver: true };
    // The user closes with another bracket than the one guessed: theirs stays, the guess goes.
    if (BRACKET_CLOSERS.has(key) && BRACKET_CLOSERS.has(value[start])) return replaceRangeEdit(value, start, start + 1, key);
  }
  const closer = PAIRS[key];
  if (closer === undefined) return null;
  if (!collapsed) {
    const selected = value.slice(start, end);
    return {
      text: value.slice(0, start) + key + selected + closer + value.slice(end),
      selectionStart: start + 1,
      selectionEnd: end + 1,
    };
  }
  // After a letter or digit a quote closes a word or is an apostrophe (isn't), and before one an opener starts it: no partner.
  if (QUOTES.has(key) && start > 0 && WORD_CHARACTER.test(value[start - 1])) return null;
  if (!PAIR_BEFORE.test(value.slice(start))) return null;
  return { ...replaceRangeEdit(value, start, end, key + closer, 1), partnerAt: start + 1 };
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
