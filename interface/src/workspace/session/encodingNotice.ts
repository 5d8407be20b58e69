// What the session tells the user about a document whose bytes were read by a
// guess of their charset, or with bytes that did not decode.
import type { FileEncoding } from '../../shell/types';

const TITLES: Record<string, string> = {
  'utf-8': 'UTF-8',
  'utf-16le': 'UTF-16LE',
  'utf-16be': 'UTF-16BE',
  gbk: 'GBK',
  gb18030: 'GB18030',
  shift_jis: 'Shift_JIS',
  'windows-1252': 'Windows-1252',
  'iso-8859-1': 'ISO-8859-1 (Latin-1)',
};

/** The name of a decoder as people know it. */
export function encodingTitle(encoding: string): string {
  return TITLES[encoding] ?? encoding.toUpperCase();
}

/**
 * Whether writing the text back could change what the user has: then the
 * user decides first. Text is only ever written as UTF-8, so a file in any
 * other charset, even one its byte-order mark names (UTF-16), waits too.
 */
export function encodingNeedsAnswer(facts: FileEncoding): boolean {
  return facts.guessed || facts.replaced || facts.encoding !== 'utf-8';
}

/** The notice's text. */
export function encodingNoticeKey(facts: FileEncoding): string {
  if (facts.replaced) return 'encoding.replaced';
  return facts.guessed ? 'encoding.guessed' : 'encoding.marked';
}

/** The question a save asks while the notice is unanswered. */
export function encodingQuestionKey(facts: FileEncoding): string {
  return facts.replaced ? 'encoding.confirmReplaced' : 'encoding.confirmGuessed';
}
