// Builds the .docx bytes from the document model with the docx library: lists
// as Word lists (bullets or their own numbering, nested by level), tables as
// Word tables with a repeated header row.
import {
  AlignmentType,
  BorderStyle,
  Document,
  HeadingLevel,
  LevelFormat,
  Packer,
  Paragraph,
  ShadingType,
  Table,
  TableCell,
  TableRow,
  TextRun,
  UnderlineType,
  WidthType,
  type ILevelsOptions,
} from 'docx';
import type { CellModel, DocumentModel, ParagraphModel, RunModel, TableModel } from './docxModel';

// Word picks the East Asian font for Chinese characters; naming the bundled
// serif keeps Chinese text in a CJK face rather than a Latin fallback.
const EAST_ASIAN_FONT = 'Noto Serif SC';

function textRun(run: RunModel): TextRun {
  return new TextRun({
    text: run.text,
    break: run.lineBreak ? 1 : undefined,
    bold: run.bold,
    italics: run.italics,
    size: run.size,
    color: run.color,
    underline: run.underline ? { type: UnderlineType.SINGLE } : undefined,
    strike: run.strike,
    superScript: run.vertical === 'superscript' || undefined,
    subScript: run.vertical === 'subscript' || undefined,
    font: run.font ? { ascii: run.font, hAnsi: run.font, eastAsia: EAST_ASIAN_FONT } : undefined,
  });
}

const HEADINGS = {
  heading1: HeadingLevel.HEADING_1,
  heading2: HeadingLevel.HEADING_2,
  heading3: HeadingLevel.HEADING_3,
} as const;

const BULLETS = ['\u2022', '\u25e6', '\u25aa'];
const LEVEL_INDENT = 720;
const HANGING = 360;
const BULLET_LIST = 'bullets';
const numberedList = (index: number) => `numbered-${index}`;

function levels(kind: 'bullet' | 'numbered', start = 1): ILevelsOptions[] {
  return Array.from({ length: 9 }, (_, level) => ({
    level,
    // Numbers as the rendered document shows them: decimal at every depth.
    format: kind === 'bullet' ? LevelFormat.BULLET : LevelFormat.DECIMAL,
    text: kind === 'bullet' ? BULLETS[level % BULLETS.length] : `%${level + 1}.`,
    // Each numbered list has a numbering of its own, used at the one depth it stands at.
    start,
    alignment: AlignmentType.START,
    style: { paragraph: { indent: { left: LEVEL_INDENT * (level + 1), hanging: HANGING } } },
  }));
}

const QUOTE_BAR = { left: { style: BorderStyle.SINGLE, size: 6, color: '2563EB', space: 8 } };

function paragraph(model: ParagraphModel): Paragraph {
  const children = model.runs.map(textRun);
  const indent = model.indentLeft !== undefined ? { left: model.indentLeft } : undefined;
  const border = model.quoted ? QUOTE_BAR : undefined;
  if (model.list) {
    const { numbered, level } = model.list;
    const reference = numbered === null ? BULLET_LIST : numberedList(numbered);
    // Inside a quote the item stands in from the quote's edge, its bullet hanging as the list's own do.
    const itemIndent = model.quoted && model.indentLeft !== undefined ? { left: model.indentLeft, hanging: HANGING } : undefined;
    return new Paragraph({ children, numbering: { reference, level }, indent: itemIndent, border });
  }
  switch (model.kind) {
    case 'heading1':
    case 'heading2':
    case 'heading3':
      return new Paragraph({ children, heading: HEADINGS[model.kind] });
    case 'quote':
      return new Paragraph({
        children,
        indent,
        border: QUOTE_BAR,
      });
    case 'code':
      return new Paragraph({ children, indent, border, shading: { type: ShadingType.CLEAR, fill: 'F5F5F4', color: 'auto' } });
    case 'rule':
      return new Paragraph({
        children: [],
        alignment: AlignmentType.LEFT,
        border: { bottom: { style: BorderStyle.SINGLE, size: 1, color: 'D6D3D1', space: 1 } },
      });
    default:
      return new Paragraph({ children, indent });
  }
}

// A4 less Word's default margins of an inch each side.
const TEXT_WIDTH = 11906 - 2 * 1440;
const CELL_BORDER = { style: BorderStyle.SINGLE, size: 4, color: 'D6D3D1' };
const ALIGNMENTS = { left: AlignmentType.LEFT, center: AlignmentType.CENTER, right: AlignmentType.RIGHT } as const;

function tableCell(cell: CellModel, header: boolean): TableCell {
  const runs = header ? cell.runs.map((run) => ({ ...run, bold: true })) : cell.runs;
  return new TableCell({
    children: [new Paragraph({ children: runs.map(textRun), alignment: cell.align ? ALIGNMENTS[cell.align] : undefined })],
    columnSpan: cell.span > 1 ? cell.span : undefined,
    shading: header ? { type: ShadingType.CLEAR, fill: 'F5F5F4', color: 'auto' } : undefined,
    margins: { top: 60, bottom: 60, left: 100, right: 100 },
  });
}

function table(model: TableModel): Table {
  const width = Math.floor(TEXT_WIDTH / model.columns);
  return new Table({
    width: { size: width * model.columns, type: WidthType.DXA },
    columnWidths: Array.from({ length: model.columns }, () => width),
    borders: {
      top: CELL_BORDER,
      bottom: CELL_BORDER,
      left: CELL_BORDER,
      right: CELL_BORDER,
      insideHorizontal: CELL_BORDER,
      insideVertical: CELL_BORDER,
    },
    rows: model.rows.map((row) => {
      const cells = row.cells.map((cell) => tableCell(cell, row.header));
      // Word wants every row to fill the grid.
      const used = row.cells.reduce((sum, cell) => sum + cell.span, 0);
      for (let i = used; i < model.columns; i++) cells.push(tableCell({ runs: [], span: 1 }, row.header));
      return new TableRow({ children: cells, tableHeader: row.header });
    }),
  });
}

export async function buildDocx(title: string, model: DocumentModel): Promise<Uint8Array> {
  const document = new Document({
    title,
    styles: { default: { document: { run: { font: { eastAsia: EAST_ASIAN_FONT } } } } },
    numbering: {
      config: [
        { reference: BULLET_LIST, levels: levels('bullet') },
        ...model.numberedLists.map((list, index) => ({ reference: numberedList(index), levels: levels('numbered', list.start) })),
      ],
    },
    sections: [
      {
        properties: {},
        // A table straight after another would merge with it in Word; an empty paragraph keeps them apart.
        children: model.blocks.flatMap((block, i) =>
          block.kind === 'table'
            ? [table(block), ...(model.blocks[i + 1]?.kind === 'table' || i === model.blocks.length - 1 ? [new Paragraph({})] : [])]
            : [paragraph(block)],
        ),
      },
    ],
  });
  const buffer = await Packer.toArrayBuffer(document);
  return new Uint8Array(buffer);
}
