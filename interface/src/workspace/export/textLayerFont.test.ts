import { describe, expect, it } from 'vitest';
import { jsPDF } from 'jspdf';
import { buildTextLayerFont, layerCodes, toBase64 } from './textLayerFont';

describe('text layer font', () => {
  it('keeps the characters a PDF can carry, sorted and once', () => {
    expect(layerCodes('ba\u0000中a😀\n')).toEqual([0x61, 0x62, 0x4e2d]);
  });

  it('is read by jsPDF, maps every character to its own glyph and yields a ToUnicode map', () => {
    const text = 'Hello 中文 标题';
    const codes = layerCodes(text);
    const pdf = new jsPDF({ unit: 'mm', format: 'a4', compress: false });
    pdf.addFileToVFS('layer.ttf', toBase64(buildTextLayerFont(codes)));
    pdf.addFont('layer.ttf', 'Layer', 'normal', 'Identity-H');
    pdf.setFont('Layer', 'normal');
    const metadata = pdf.getFont().metadata as { characterToGlyph(code: number): number };
    const glyphs = codes.map((code) => metadata.characterToGlyph(code));
    expect(new Set(glyphs).size).toBe(codes.length);
    expect(glyphs).not.toContain(0);
    // full-width characters are twice as wide as Latin ones
    expect(pdf.getTextWidth('中文')).toBeCloseTo(2 * pdf.getTextWidth('ab'), 5);
    pdf.text(text, 10, 10, { renderingMode: 'invisible' });
    const output = pdf.output();
    expect(output).toContain('/ToUnicode');
    expect(output).toMatch(/<4e2d>|<4E2D>/);
    expect(output).toMatch(/<6807>/);
  });
});
