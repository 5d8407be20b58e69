// Builds the .docx bytes from the paragraph model with the docx library.
import {
  AlignmentType,
  BorderStyle,
  Document,
  HeadingLevel,
  Packer,
  Paragraph,
  ShadingType,
  TextRun,
  UnderlineType,
} from 'docx';
import type { ParagraphModel, RunModel } from './docxModel';

// Word picks the East Asian font for Chinese characters; naming the bundled
// serif keeps Chinese text in a CJK face rather than a Latin fallback.
const EAST_ASIAN_FONT = 'Noto Serif SC';

function textRun(run: RunModel): TextRun {
  return new TextRun({
    text: run.text,
    bold: run.bold,
    italics: run.italics,
    size: run.size,
    color: run.color,
    underline: run.underline ? { type: UnderlineType.SINGLE } : undefined,
    font: run.font ? { ascii: run.font, hAnsi: run.font, eastAsia: EAST_ASIAN_FONT } : undefined,
  });
}

const HEADINGS = {
  heading1: HeadingLevel.HEADING_1,
  heading2: HeadingLevel.HEADING_2,
  heading3: HeadingLevel.HEADING_3,
} as const;

function paragraph(model: ParagraphModel): Paragraph {
  const children = model.runs.map(textRun);
  const indent = model.indentLeft !== undefined ? { left: model.indentLeft } : undefined;
  switch (model.kind) {
    case 'heading1':
    case 'heading2':
    case 'heading3':
      return new Paragraph({ children, heading: HEADINGS[model.kind] });
    case 'quote':
      return new Paragraph({
        children,
        indent,
        border: { left: { style: BorderStyle.SINGLE, size: 6, color: '2563EB', space: 8 } },
      });
    case 'code':
      return new Paragraph({ children, shading: { type: ShadingType.CLEAR, fill: 'F5F5F4', color: 'auto' } });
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

export async function buildDocx(title: string, paragraphs: ParagraphModel[]): Promise<Uint8Array> {
  const document = new Document({
    title,
    styles: { default: { document: { run: { font: { eastAsia: EAST_ASIAN_FONT } } } } },
    sections: [{ properties: {}, children: paragraphs.map(paragraph) }],
  });
  const buffer = await Packer.toArrayBuffer(document);
  return new Uint8Array(buffer);
}
