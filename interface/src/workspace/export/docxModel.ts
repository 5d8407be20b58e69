// The Word document as a list of paragraphs, read from the rendered Markdown.
// Kept free of the docx library so the model can be checked on its own.

export interface RunModel {
  text: string;
  bold?: boolean;
  italics?: boolean;
  font?: string;
  size?: number;
  color?: string;
  underline?: boolean;
}

export type ParagraphKind = 'heading1' | 'heading2' | 'heading3' | 'normal' | 'quote' | 'listItem' | 'code' | 'rule' | 'tableRow';

export interface ParagraphModel {
  kind: ParagraphKind;
  runs: RunModel[];
  /** Left indent in twips. */
  indentLeft?: number;
}

type Format = Omit<RunModel, 'text'>;

const LIST_INDENT = 720;

/** Text runs of an element; nested lists are left to their own paragraphs. */
export function elementRuns(element: Element, format: Format = {}, skipLists = false): RunModel[] {
  const runs: RunModel[] = [];
  const walk = (node: Node, current: Format) => {
    for (const child of Array.from(node.childNodes)) {
      if (child.nodeType === Node.TEXT_NODE) {
        const text = (child.textContent ?? '').replace(/\n/g, ' ');
        if (text !== '') runs.push({ text, ...current });
      } else if (child.nodeType === Node.ELEMENT_NODE) {
        const tag = (child as Element).tagName.toLowerCase();
        if (skipLists && (tag === 'ul' || tag === 'ol')) continue;
        const next: Format = { ...current };
        if (tag === 'strong' || tag === 'b') next.bold = true;
        else if (tag === 'em' || tag === 'i') next.italics = true;
        else if (tag === 'code') {
          next.font = 'Courier New';
          next.size = 20;
        } else if (tag === 'a') {
          next.color = '2563EB';
          next.underline = true;
        } else if (tag === 'br') {
          runs.push({ text: ' ', ...current });
          continue;
        }
        walk(child, next);
      }
    }
  };
  walk(element, format);
  return trimRuns(runs);
}

// Line breaks between block children turn into spaces; the ones at an item's
// edges carry nothing and are dropped.
function trimRuns(runs: RunModel[]): RunModel[] {
  while (runs.length > 0 && runs[0].text.trim() === '') runs.shift();
  while (runs.length > 0 && runs[runs.length - 1].text.trim() === '') runs.pop();
  if (runs.length > 0) {
    runs[0] = { ...runs[0], text: runs[0].text.replace(/^\s+/, '') };
    const last = runs.length - 1;
    runs[last] = { ...runs[last], text: runs[last].text.replace(/\s+$/, '') };
  }
  return runs;
}

function listParagraphs(list: Element, level: number, out: ParagraphModel[]): void {
  const bullet = list.tagName.toLowerCase() === 'ul';
  for (const item of Array.from(list.children)) {
    if (item.tagName.toLowerCase() !== 'li') continue;
    // The item's own text only: a nested list follows as its own, deeper items,
    // so no child's text appears twice.
    const runs = elementRuns(item, {}, true);
    out.push({
      kind: 'listItem',
      runs: bullet ? [{ text: '• ' }, ...runs] : runs,
      indentLeft: LIST_INDENT * (level + 1),
    });
    for (const nested of Array.from(item.querySelectorAll(':scope > ul, :scope > ol'))) {
      listParagraphs(nested, level + 1, out);
    }
  }
}

function codeParagraphs(pre: Element, out: ParagraphModel[]): void {
  const text = (pre.textContent ?? '').replace(/\n$/, '');
  for (const line of text.split('\n')) {
    out.push({ kind: 'code', runs: [{ text: line === '' ? ' ' : line, font: 'Courier New', size: 20 }] });
  }
}

function tableParagraphs(table: Element, out: ParagraphModel[]): void {
  for (const row of Array.from(table.querySelectorAll('tr'))) {
    const cells = Array.from(row.children)
      .filter((cell) => ['th', 'td'].includes(cell.tagName.toLowerCase()))
      .map((cell) => (cell.textContent ?? '').trim());
    out.push({ kind: 'tableRow', runs: [{ text: cells.join('  |  ') }] });
  }
}

/** Paragraphs of the rendered Markdown, one or more per top-level element. */
export function docxParagraphs(html: string): ParagraphModel[] {
  const root = document.createElement('div');
  root.innerHTML = html;
  const out: ParagraphModel[] = [];
  for (const element of Array.from(root.children)) {
    const tag = element.tagName.toLowerCase();
    switch (tag) {
      case 'h1':
      case 'h2':
      case 'h3':
        out.push({ kind: `heading${tag[1]}` as ParagraphKind, runs: elementRuns(element) });
        break;
      case 'blockquote':
        out.push({ kind: 'quote', runs: elementRuns(element), indentLeft: LIST_INDENT });
        break;
      case 'ul':
      case 'ol':
        listParagraphs(element, 0, out);
        break;
      case 'pre':
        codeParagraphs(element, out);
        break;
      case 'hr':
        out.push({ kind: 'rule', runs: [] });
        break;
      case 'table':
        tableParagraphs(element, out);
        break;
      default:
        out.push({ kind: 'normal', runs: elementRuns(element) });
    }
  }
  return out;
}
