// Line normaliser behind "Format Markdown". Fenced code is copied verbatim:
// tabs, trailing blanks and blank runs inside a fence are part of the code.

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;
const HEADING_NO_SPACE = /^(#{1,6})([^ #])/;
const HEADING = /^#{1,6} /;
const THEMATIC_BREAK = /^ *([-*_])( *\1){2,} *$/;

function fixListMarker(line: string): string {
  const match = /^(\s*)([-*])(\S)/.exec(line);
  if (!match) return line;
  if (THEMATIC_BREAK.test(line)) return line;
  const [, indent, marker, next] = match;
  if (marker === '*') {
    if (next === '*') return line;
    if (line.indexOf('*', indent.length + 1) >= 0) return line;
  }
  return indent + marker + ' ' + line.slice(indent.length + 1);
}

function normaliseLine(raw: string): string {
  let line = raw.replace(/\t/g, '    ').replace(/\s+$/, '');
  line = line.replace(HEADING_NO_SPACE, '$1 $2');
  return fixListMarker(line);
}

export function formatMarkdown(text: string): string {
  const out: string[] = [];
  let fence: { char: string; length: number } | null = null;
  for (const raw of text.split('\n')) {
    if (fence) {
      out.push(raw);
      const close = /^ {0,3}(`{3,}|~{3,})\s*$/.exec(raw);
      if (close && close[1][0] === fence.char && close[1].length >= fence.length) fence = null;
      continue;
    }
    const open = FENCE_OPEN.exec(raw);
    if (open) {
      const line = raw.replace(/\s+$/, '');
      out.push(line);
      fence = { char: open[1][0], length: open[1].length };
      continue;
    }
    const line = normaliseLine(raw);
    const previous = out.length > 0 ? out[out.length - 1] : undefined;
    if (line.trim() === '') {
      if (previous !== undefined && previous.trim() === '') continue;
      out.push('');
      continue;
    }
    if (HEADING.test(line) && previous !== undefined && previous.trim() !== '') out.push('');
    out.push(line);
  }
  const joined = out.join('\n');
  return joined.endsWith('\n') ? joined : joined + '\n';
}
