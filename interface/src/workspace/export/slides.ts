// Splits Markdown into slides: "#" and "##" start one, lists become bullets, fences
// the code box. A bullet's inline Markdown (emphasis, code, links) becomes runs of
// formatted text; `fitSlides` then spreads what one slide cannot hold over more.
import { markdown } from '../render/markdownEngine';

export interface SlideRun {
  text: string;
  bold?: boolean;
  italic?: boolean;
  strike?: boolean;
  code?: boolean;
  /** Only web and mail addresses become links; anything else stays text. */
  link?: string;
}

export interface SlideBullet {
  runs: SlideRun[];
  level: number;
}

export interface Slide {
  title: string;
  bullets: SlideBullet[];
  code: string;
}

const SLIDE_HEADING = /^#{1,2}\s+(.*)$/;
const BULLET_HEADING = /^#{3,4}\s+(.*)$/;
const LIST_ITEM = /^(\s*)(?:[-*+]|\d+\.)\s+(.*)$/;
const LINKABLE = /^(?:https?:|mailto:)/i;

interface InlineToken {
  type: string;
  content: string;
  attrGet(name: string): string | null;
  children: InlineToken[] | null;
}

/** The runs of one line of Markdown, formatted as the rendered document shows it. */
export function inlineRuns(source: string): SlideRun[] {
  const runs: SlideRun[] = [];
  const format: Omit<SlideRun, 'text'> = {};
  const links: (string | undefined)[] = [];
  const push = (text: string, extra: Omit<SlideRun, 'text'> = {}) => {
    if (text === '') return;
    const run: SlideRun = { text, ...format, ...extra };
    for (const key of Object.keys(run) as (keyof SlideRun)[]) if (run[key] === undefined) delete run[key];
    const last = runs.at(-1);
    const same = last && JSON.stringify({ ...last, text: '' }) === JSON.stringify({ ...run, text: '' });
    if (same) last.text += text;
    else runs.push(run);
  };
  const walk = (tokens: InlineToken[]) => {
    for (const token of tokens) {
      switch (token.type) {
        case 'strong_open': format.bold = true; break;
        case 'strong_close': delete format.bold; break;
        case 'em_open': format.italic = true; break;
        case 'em_close': delete format.italic; break;
        case 's_open': format.strike = true; break;
        case 's_close': delete format.strike; break;
        case 'link_open': {
          const href = token.attrGet('href') ?? '';
          links.push(format.link);
          format.link = LINKABLE.test(href) ? href : undefined;
          break;
        }
        case 'link_close': format.link = links.pop(); break;
        case 'code_inline': push(token.content, { code: true }); break;
        case 'softbreak':
        case 'hardbreak': push(' '); break;
        case 'image': push(token.children ? plainText(token.children) : token.content); break;
        default: push(token.content);
      }
    }
  };
  const [inline] = markdown.parseInline(source, {}) as unknown as InlineToken[];
  walk(inline?.children ?? []);
  return runs;
}

function plainText(tokens: InlineToken[]): string {
  return tokens.map((token) => (token.children ? plainText(token.children) : token.type.endsWith('break') ? ' ' : token.content)).join('');
}

/** A line's text without its Markdown markers. */
export function inlineText(source: string): string {
  return inlineRuns(source).map((run) => run.text).join('');
}

export function markdownToSlides(text: string): Slide[] {
  const slides: Slide[] = [];
  const lines = text.split(/\r?\n/);
  let current: Slide | null = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const heading = SLIDE_HEADING.exec(line);
    if (heading) {
      if (current) slides.push(current);
      current = { title: inlineText(heading[1].trim()), bullets: [], code: '' };
      continue;
    }
    if (!current) {
      if (line.trim() === '') continue;
      current = { title: '', bullets: [], code: '' };
    }
    if (line.startsWith('```')) {
      const block: string[] = [];
      i++;
      while (i < lines.length && !lines[i].startsWith('```')) block.push(lines[i++]);
      const code = block.join('\n');
      if (code !== '') current.code = current.code === '' ? code : current.code + '\n' + code;
      continue;
    }
    const minor = BULLET_HEADING.exec(line);
    const item = LIST_ITEM.exec(line);
    const trimmed = line.trim();
    let bullet: SlideBullet | null = null;
    if (minor) bullet = { runs: inlineRuns(minor[1].trim()), level: 0 };
    else if (item) bullet = { runs: inlineRuns(item[2]), level: Math.min(Math.floor(item[1].length / 2), 2) };
    else if (trimmed !== '' && !trimmed.startsWith('---') && !trimmed.startsWith('|')) bullet = { runs: inlineRuns(trimmed), level: 0 };
    if (bullet && bullet.runs.length > 0) current.bullets.push(bullet);
  }
  if (current) slides.push(current);
  return slides;
}
