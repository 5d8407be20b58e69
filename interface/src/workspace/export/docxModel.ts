// The Word document as a list of paragraphs and tables, read from the rendered
// Markdown. Kept free of the docx library so the model can be checked on its own.

export interface RunModel {
  text: string;
  bold?: boolean;
  italics?: boolean;
  font?: string;
  size?: number;
  color?: string;
  underline?: boolean;
}

export type ParagraphKind = 'heading1' | 'heading2' | 'heading3' | 'normal' | 'quote' | 'listItem' | 'code' | 'rule';

/** Where a list item stands: which list (each numbered list counts on its own), how deep. */
export interface ListPlace {
  /** null for a bulleted list, else the numbered list's own number, from 0. */
  numbered: number | null;
  level: number;
}

export interface ParagraphModel {
  kind: ParagraphKind;
  runs: RunModel[];
  /** Left indent in twips. */
  indentLeft?: number;
  list?: ListPlace;
}

export type CellAlignment = 'left' | 'center' | 'right';

export interface CellModel {
  runs: RunModel[];
  align?: CellAlignment;
  /** Columns the cell spans (1 unless the table says more). */
  span: number;
}

export interface TableModel {
  kind: 'table';
  /** Columns of the widest row. */
  columns: number;
  rows: { header: boolean; cells: CellModel[] }[];
}

export interface NumberedList {
  /** The number of the list's first item. */
  start: number;
}

export interface DocumentModel {
  blocks: (ParagraphModel | TableModel)[];
  /** The numbered lists, in the order they were met; list items refer to them by index. */
  numberedLists: NumberedList[];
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

/** Word's list levels: nine at most. */
const DEEPEST_LEVEL = 8;

function listParagraphs(list: Element, level: number, model: DocumentModel): void {
  let numbered: number | null = null;
  if (list.tagName.toLowerCase() === 'ol') {
    const start = Number.parseInt(list.getAttribute('start') ?? '', 10);
    numbered = model.numberedLists.push({ start: Number.isFinite(start) && start >= 0 ? start : 1 }) - 1;
  }
  const depth = Math.min(level, DEEPEST_LEVEL);
  for (const item of Array.from(list.children)) {
    if (item.tagName.toLowerCase() !== 'li') continue;
    // The item's own text only: a nested list follows as its own, deeper items,
    // so no child's text appears twice.
    model.blocks.push({ kind: 'listItem', runs: elementRuns(item, {}, true), indentLeft: LIST_INDENT * (depth + 1), list: { numbered, level: depth } });
    for (const nested of Array.from(item.querySelectorAll(':scope > ul, :scope > ol'))) {
      listParagraphs(nested, level + 1, model);
    }
  }
}

function codeParagraphs(pre: Element, out: DocumentModel['blocks']): void {
  const text = (pre.textContent ?? '').replace(/\n$/, '');
  for (const line of text.split('\n')) {
    out.push({ kind: 'code', runs: [{ text: line === '' ? ' ' : line, font: 'Courier New', size: 20 }] });
  }
}

function cellAlignment(cell: Element): CellAlignment | undefined {
  const align = ((cell as HTMLElement).style?.textAlign || cell.getAttribute('align') || '').toLowerCase();
  return align === 'left' || align === 'center' || align === 'right' ? align : undefined;
}

function tableModel(table: Element): TableModel {
  const rows: TableModel['rows'] = [];
  for (const row of Array.from(table.querySelectorAll('tr'))) {
    // Rows of a table nested in a cell belong to that cell's text.
    if (row.closest('table') !== table) continue;
    const cells = Array.from(row.children)
      .filter((cell) => ['th', 'td'].includes(cell.tagName.toLowerCase()))
      .map((cell) => {
        const span = Number.parseInt(cell.getAttribute('colspan') ?? '', 10);
        return { runs: elementRuns(cell), align: cellAlignment(cell), span: Number.isFinite(span) && span > 1 ? span : 1 };
      });
    if (cells.length === 0) continue;
    const header = row.parentElement?.tagName.toLowerCase() === 'thead' || Array.from(row.children).every((cell) => cell.tagName.toLowerCase() === 'th');
    rows.push({ header, cells });
  }
  const columns = Math.max(1, ...rows.map((row) => row.cells.reduce((sum, cell) => sum + cell.span, 0)));
  return { kind: 'table', columns, rows };
}

/** Paragraphs and tables of the rendered Markdown, one or more per top-level element. */
export function docxModel(html: string): DocumentModel {
  const root = document.createElement('div');
  root.innerHTML = html;
  const model: DocumentModel = { blocks: [], numberedLists: [] };
  const out = model.blocks;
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
        listParagraphs(element, 0, model);
        break;
      case 'pre':
        codeParagraphs(element, out);
        break;
      case 'hr':
        out.push({ kind: 'rule', runs: [] });
        break;
      case 'table': {
        const table = tableModel(element);
        if (table.rows.length > 0) out.push(table);
        break;
      }
      default:
        out.push({ kind: 'normal', runs: elementRuns(element) });
    }
  }
  return model;
}
