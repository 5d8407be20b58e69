// The colour a number format gives a value: "#,##0;[Red]-#,##0" shows a
// negative number in red. The reading library writes the text of a format
// but not its colour, so the section the value falls in is found here the
// way a spreadsheet program finds it.

/** The eight colours a format names, as spreadsheet programs draw them. */
const NAMED: Record<string, string> = {
  black: '#000000',
  blue: '#0000ff',
  cyan: '#00ffff',
  green: '#00ff00',
  magenta: '#ff00ff',
  red: '#ff0000',
  white: '#ffffff',
  yellow: '#ffff00',
};

/** The format's sections, split at each ";" outside quotes, brackets and escapes. */
function sections(format: string): string[] {
  const parts: string[] = [];
  let current = '';
  let quoted = false;
  let bracket = false;
  for (let i = 0; i < format.length; i++) {
    const ch = format[i];
    if (ch === '\\' && !quoted) {
      current += ch + (format[i + 1] ?? '');
      i++;
      continue;
    }
    if (ch === '"' && !bracket) quoted = !quoted;
    else if (ch === '[' && !quoted) bracket = true;
    else if (ch === ']' && !quoted) bracket = false;
    else if (ch === ';' && !quoted && !bracket) {
      parts.push(current);
      current = '';
      continue;
    }
    current += ch;
  }
  parts.push(current);
  return parts;
}

const CONDITION = /\[(<=|>=|<>|<|>|=)(-?\d+(?:\.\d+)?)\]/;

function holds(condition: RegExpExecArray, value: number): boolean {
  const bound = Number(condition[2]);
  switch (condition[1]) {
    case '<': return value < bound;
    case '<=': return value <= bound;
    case '>': return value > bound;
    case '>=': return value >= bound;
    case '=': return value === bound;
    default: return value !== bound;
  }
}

/** The section of the format that writes `value`. */
function sectionFor(parts: string[], value: number | string): string | undefined {
  if (typeof value === 'string') return parts.length >= 4 ? parts[3] : parts.length === 1 ? parts[0] : undefined;
  const conditions = parts.slice(0, 2).map((part) => CONDITION.exec(part));
  if (conditions.some(Boolean)) {
    for (let i = 0; i < 2; i++) if (conditions[i] && holds(conditions[i]!, value)) return parts[i];
    return parts[conditions[0] && conditions[1] ? 2 : 1] ?? parts[0];
  }
  if (parts.length === 1 || value > 0) return parts[0];
  if (value < 0) return parts[1];
  return parts.length >= 3 ? parts[2] : parts[0];
}

/** The CSS colour the format gives `value`, or undefined when it names none. */
export function formatColour(format: string | number | undefined, value: unknown): string | undefined {
  if (typeof format !== 'string' || !format.includes('[')) return undefined;
  if (typeof value !== 'number' && typeof value !== 'string') return undefined;
  const section = sectionFor(sections(format), value);
  const name = section && /\[([A-Za-z]+)\]/.exec(section.replace(/"[^"]*"/g, ''))?.[1].toLowerCase();
  return name ? NAMED[name] : undefined;
}
