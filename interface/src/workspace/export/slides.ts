// Splits Markdown into slides: "#" and "##" start one, lists become bullets, fences the code box.

export interface SlideBullet {
  text: string;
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

function plain(text: string): string {
  return text.replace(/\*\*(.*?)\*\*/g, '$1').replace(/`(.*?)`/g, '$1');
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
      current = { title: heading[1].trim(), bullets: [], code: '' };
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
    if (minor) {
      current.bullets.push({ text: minor[1].trim(), level: 0 });
      continue;
    }
    const item = LIST_ITEM.exec(line);
    if (item) {
      current.bullets.push({ text: plain(item[2]), level: Math.min(Math.floor(item[1].length / 2), 2) });
      continue;
    }
    const trimmed = line.trim();
    if (trimmed !== '' && !trimmed.startsWith('---') && !trimmed.startsWith('|')) {
      current.bullets.push({ text: plain(trimmed), level: 0 });
    }
  }
  if (current) slides.push(current);
  return slides;
}
