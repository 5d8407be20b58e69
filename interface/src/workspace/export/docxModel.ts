// The Word document as a list of paragraphs and tables, read from the rendered
// Markdown. Kept free of the docx library so the model can be checked on its own.

export interface RunModel {
  text: string;
  /** A hard line break before the text. */
  lineBreak?: boolean;
  bold?: boolean;
  italics?: boolean;
  font?: string;
  size?: number;
  color?: string;
  underline?: boolean;
  strike?: boolean;
  /** Raised or lowered as <sup> and <sub> show it. */
  vertical?: 'superscript' | 'subscript';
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
  /** Inside a quote: a list item or code line carries the quote's bar as its paragraphs do. */
  quoted?: boolean;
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

type Format = Omit<RunModel, 'text' | 'lineBreak'>;

const LIST_INDENT = 720;

/**
 * Elements that stand as blocks of their own (as the page lays them out): a
 * container holding them is read block by block, never as one run of text.
 */
const BLOCK_TAGS = new Set([
  'address', 'article', 'aside', 'blockquote', 'caption', 'center', 'dd', 'details', 'dialog', 'div', 'dl', 'dt', 'figcaption', 'figure', 'footer',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr', 'li', 'main', 'nav', 'ol', 'p', 'pre', 'section', 'summary', 'table', 'ul',
]);
// Inside one paragraph (a table cell, a heading) these still end a line.
const LINE_TAGS = new Set([...BLOCK_TAGS, 'tr']);

const isBlock = (node: Node) => node.nodeType === Node.ELEMENT_NODE && BLOCK_TAGS.has((node as Element).tagName.toLowerCase());

/**
 * Text runs of a stretch of content read as one paragraph, white space
 * collapsed as the page shows it: a hard break is a break, a block inside
 * (a cell's paragraphs, a nested table's rows) starts a line of its own and
 * a cell is kept apart from the one before it, so no two words are glued.
 */
function inlineRuns(nodes: Node[], format: Format = {}): RunModel[] {
  const runs: RunModel[] = [];
  const endsInSpace = () => runs.length === 0 || runs[runs.length - 1].lineBreak === true || /\s$/.test(runs[runs.length - 1].text);
  const lineBreak = () => {
    if (runs.length === 0 || runs[runs.length - 1].lineBreak) return;
    const last = runs[runs.length - 1];
    runs[runs.length - 1] = { ...last, text: last.text.replace(/\s+$/, '') };
    runs.push({ text: '', lineBreak: true });
  };
  const walk = (children: Node[], current: Format, preformatted: boolean) => {
    for (const child of children) {
      if (child.nodeType === Node.TEXT_NODE && preformatted) {
        // Code keeps its spaces, and each of its lines stays a line.
        (child.textContent ?? '').split('\n').forEach((line, i) => {
          if (i > 0) lineBreak();
          if (line !== '') runs.push({ text: line, ...current });
        });
      } else if (child.nodeType === Node.TEXT_NODE) {
        let text = (child.textContent ?? '').replace(/[ \t\n\r\f]+/g, ' ');
        if (endsInSpace()) text = text.replace(/^ /, '');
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
        } else if (tag === 'sup') next.vertical = 'superscript';
        else if (tag === 'sub') next.vertical = 'subscript';
        else if (tag === 's' || tag === 'del' || tag === 'strike') next.strike = true;
        else if (tag === 'u' || tag === 'ins') next.underline = true;
        else if (tag === 'br') {
          lineBreak();
          continue;
        } else if ((tag === 'td' || tag === 'th') && !endsInSpace()) {
          runs.push({ text: ' ', ...current });
        }
        const line = LINE_TAGS.has(tag);
        if (line) lineBreak();
        walk(Array.from(child.childNodes), next, preformatted || tag === 'pre');
        if (line) lineBreak();
      }
    }
  };
  walk(nodes, format, false);
  return trimRuns(runs);
}

/** Text runs of an element, all it holds read as one paragraph. */
export function elementRuns(element: Element, format: Format = {}): RunModel[] {
  return inlineRuns(Array.from(element.childNodes), format);
}

// White space and breaks at a paragraph's edges carry nothing and are dropped.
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
 * (twips) the left edge of the text around it, 0 outside any list; inside a
 * quote its text paragraphs are quote paragraphs. `item` is the list item
 * whose bullet or number the next paragraph of text carries, until one has.
 */
interface Place {
  level: number;
  indent: number;
  quote: boolean;
  /** The indent the quotes around it add (twips), which a list inside one starts from. */
  quoteIndent: number;
  item?: { list: ListPlace; marked: boolean };
}

const DOCUMENT_EDGE: Place = { level: 0, indent: 0, quote: false, quoteIndent: 0 };

/** A paragraph of text standing at `place`: the item's first carries its bullet. */
function textParagraph(runs: RunModel[], place: Place, model: DocumentModel): void {
  const indentLeft = place.indent > 0 ? place.indent : undefined;
  if (place.item && !place.item.marked) {
    place.item.marked = true;
    model.blocks.push({ kind: 'listItem', runs, indentLeft, list: place.item.list, quoted: place.quote || undefined });
  } else {
    model.blocks.push({ kind: place.quote ? 'quote' : 'normal', runs, indentLeft });
  }
}

/** An item that opens with something other than text (a nested list, code, a quote) still shows its own bullet first. */
function markItem(place: Place, model: DocumentModel): void {
  if (place.item && !place.item.marked) textParagraph([], place, model);
}

function listParagraphs(list: Element, around: Place, model: DocumentModel): void {
  const level = around.level;
  let numbered: number | null = null;
  if (list.tagName.toLowerCase() === 'ol') {
    const start = Number.parseInt(list.getAttribute('start') ?? '', 10);
    numbered = model.numberedLists.push({ start: Number.isFinite(start) && start >= 0 ? start : 1 }) - 1;
  }
  const depth = Math.min(level, DEEPEST_LEVEL);
  for (const item of Array.from(list.children)) {
    if (item.tagName.toLowerCase() !== 'li') continue;
    // An item's text, later paragraphs, code and nested lists follow its
    // bullet in the order it holds them, indented to the item's text.
    const inside: Place = {
      level: level + 1,
      indent: around.quoteIndent + LIST_INDENT * (depth + 1),
      quote: around.quote,
      quoteIndent: around.quoteIndent,
      item: { list: { numbered, level: depth }, marked: false },
    };
    flowParagraphs(Array.from(item.childNodes), inside, model);
    markItem(inside, model);
  }
}

function codeParagraphs(pre: Element, out: DocumentModel['blocks'], indentLeft: number | undefined, quoted: boolean): void {
  const text = (pre.textContent ?? '').replace(/\n$/, '');
  for (const line of text.split('\n')) {
    out.push({ kind: 'code', runs: [{ text: line === '' ? ' ' : line, font: 'Courier New', size: 20 }], indentLeft, quoted: quoted || undefined });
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

/**
 * The paragraphs of a stretch of content at `place`: the text between its
 * blocks (loose text in an HTML block, a caption under a picture) is a
 * paragraph of its own, and each block gives its own.
 */
function flowParagraphs(nodes: Node[], place: Place, model: DocumentModel): void {
  let inline: Node[] = [];
  const endInline = () => {
    const runs = inlineRuns(inline);
    inline = [];
    if (runs.length > 0) textParagraph(runs, place, model);
  };
  for (const node of nodes) {
    if (!isBlock(node)) {
      inline.push(node);
      continue;
    }
    endInline();
    blockParagraphs(node as Element, place, model);
  }
  endInline();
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
      markItem(place, model);
      out.push({ kind: `heading${tag[1]}` as ParagraphKind, runs: elementRuns(element) });
      break;
    case 'blockquote':
      markItem(place, model);
      flowParagraphs(Array.from(element.childNodes), { level: place.level, indent: place.indent + LIST_INDENT, quote: true, quoteIndent: place.indent + LIST_INDENT }, model);
      break;
    case 'ul':
    case 'ol':
      markItem(place, model);
      listParagraphs(element, place, model);
      break;
    case 'pre':
      markItem(place, model);
      codeParagraphs(element, out, indentLeft, place.quote);
      break;
    case 'hr':
      markItem(place, model);
      out.push({ kind: 'rule', runs: [] });
      break;
    case 'table': {
      markItem(place, model);
      const table = tableModel(element);
      if (table.rows.length > 0) out.push(table);
      break;
    }
    default:
      // Paragraphs and containers (details and its summary, div, figure, a
      // lower heading): what they hold, block by block, where they stand.
      flowParagraphs(Array.from(element.childNodes), place, model);
  }
}

/** Paragraphs and tables of the rendered Markdown, one or more per top-level element. */
export function docxModel(html: string): DocumentModel {
  const root = document.createElement('div');
  root.innerHTML = html;
  const model: DocumentModel = { blocks: [], numberedLists: [] };
  flowParagraphs(Array.from(root.childNodes), DOCUMENT_EDGE, model);
  return model;
}
