// What pasted text may carry to the shell. A bracketed paste only waits for
// Return while the text cannot end the bracket itself: a copy handler on a web
// page can put ESC [201~ and a line feed on the clipboard, and the rest would
// then run as typed keys. So every control character goes, except tab and line
// feed; carriage returns become line feeds, as the terminal sends them anyway.

// C0 controls but tab (\x09) and line feed (\x0a), DEL, and the C1 range
// (which some programs read as 8-bit escapes).
// eslint-disable-next-line no-control-regex
const CONTROLS = /[\x00-\x08\x0b-\x1f\x7f-\x9f]/g;

export function cleanPastedText(text: string): string {
  return text.replace(/\r\n?/g, '\n').replace(CONTROLS, '');
}
