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

/** Text runs of a stretch of inline content. */
function inlineRuns(nodes: Node[], format: Format = {}): RunModel[] {
  const runs: RunModel[] = [];
  const walk = (children: Node[], current: Format) => {
    for (const child of children) {
      if (child.nodeType === Node.TEXT_NODE) {
        const text = (child.textContent ?? '').replace(/\n/g, ' ');
        if (text !== '') runs.push({ text, ...current });
      } else if (child.nodeType === Node.ELEMENT_NODE) {
        const tag = (child as Element).tagName.toLowerCase();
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
        walk(Array.from(child.childNodes), next);
      }
    }
  };
  walk(nodes, format);
  return trimRuns(runs);
}

/** Text runs of an element, all it holds read as one paragraph. */
export function elementRuns(element: Element, format: Format = {}): RunModel[] {
  return inlineRuns(Array.from(element.childNodes), format);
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

/**
 * Where a block stands: `level` is the depth a list met there takes, `indent`
 * (twips) the left edge of the text around it, 0 outside any list.
 */
interface Place {
  level: number;
  indent: number;
}

const DOCUMENT_EDGE: Place = { level: 0, indent: 0 };

function listParagraphs(list: Element, level: number, model: DocumentModel): void {
  let numbered: number | null = null;
  if (list.tagName.toLowerCase() === 'ol') {
    const start = Number.parseInt(list.getAttribute('start') ?? '', 10);
    numbered = model.numberedLists.push({ start: Number.isFinite(start) && start >= 0 ? start : 1 }) - 1;
  }
  const depth = Math.min(level, DEEPEST_LEVEL);
  for (const item of Array.from(list.children)) {
    if (item.tagName.toLowerCase() !== 'li') continue;
    itemParagraphs(item, { numbered, level: depth }, { level: level + 1, indent: LIST_INDENT * (depth + 1) }, model);
  }
}

/** What starts a paragraph of its own inside a list item; anything else runs on in the item's text. */
const ITEM_BLOCKS = new Set(['p', 'div', 'ul', 'ol', 'pre', 'blockquote', 'table', 'hr', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6']);

/**
 * A list item's paragraphs in the order it holds them: its first text carries
 * the bullet or number; later paragraphs, code and nested lists follow it
 * apart, indented to the item's text, so no child's text appears twice or
 * out of place.
 */
function itemParagraphs(item: Element, list: ListPlace, inside: Place, model: DocumentModel): void {
  let marked = false;
  const text = (runs: RunModel[]) => {
    model.blocks.push(marked ? { kind: 'normal', runs, indentLeft: inside.indent } : { kind: 'listItem', runs, indentLeft: inside.indent, list });
    marked = true;
  };
  let inline: Node[] = [];
  const endInline = () => {
    const runs = inlineRuns(inline);
    inline = [];
    if (runs.length > 0) text(runs);
  };
  for (const child of Array.from(item.childNodes)) {
    const tag = child.nodeType === Node.ELEMENT_NODE ? (child as Element).tagName.toLowerCase() : '';
    if (!ITEM_BLOCKS.has(tag)) {
      inline.push(child);
      continue;
    }
    endInline();
    if (tag === 'p') text(elementRuns(child as Element));
    else {
      // An item that opens with a nested list or code still shows its own bullet.
      if (!marked) text([]);
      blockParagraphs(child as Element, inside, model);
    }
  }
  endInline();
  if (!marked) text([]);
}

function codeParagraphs(pre: Element, out: DocumentModel['blocks'], indentLeft: number | undefined): void {
  const text = (pre.textContent ?? '').replace(/\n$/, '');
  for (const line of text.split('\n')) {
    out.push({ kind: 'code', runs: [{ text: line === '' ? ' ' : line, font: 'Courier New', size: 20 }], indentLeft });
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

/** The paragraphs (or table) of one block element standing at `place`. */
function blockParagraphs(element: Element, place: Place, model: DocumentModel): void {
  const out = model.blocks;
  const indentLeft = place.indent > 0 ? place.indent : undefined;
  const tag = element.tagName.toLowerCase();
  switch (tag) {
    case 'h1':
    case 'h2':
    case 'h3':
      out.push({ kind: `heading${tag[1]}` as ParagraphKind, runs: elementRuns(element) });
      break;
    case 'blockquote':
      out.push({ kind: 'quote', runs: elementRuns(element), indentLeft: place.indent + LIST_INDENT });
      break;
    case 'ul':
    case 'ol':
      listParagraphs(element, place.level, model);
      break;
    case 'pre':
      codeParagraphs(element, out, indentLeft);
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
      out.push({ kind: 'normal', runs: elementRuns(element), indentLeft });
  }
}

/** Paragraphs and tables of the rendered Markdown, one or more per top-level element. */
export function docxModel(html: string): DocumentModel {
  const root = document.createElement('div');
  root.innerHTML = html;
  const model: DocumentModel = { blocks: [], numberedLists: [] };
  for (const element of Array.from(root.children)) blockParagraphs(element, DOCUMENT_EDGE, model);
  return model;
}
