import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { EditorView } from '@codemirror/view';
import { flushEditorChanges } from '../editor';
import { click, flush, mount, type Mounted } from '../../ui/testRender';
import type { DocumentContent, SheetData } from '../kinds';
import { columnLetters } from './columnLetters';
import * as XLSX from '@e965/xlsx';
import ExcelViewer from './ExcelViewer';
import { readWorkbook } from '../kinds/readContent';
import { workbookWithSheet } from '../kinds/workbookFixture';
import DocxViewer from './DocxViewer';
import { CODE_HIGHLIGHT_LIMIT, CodeView, highlightCode } from './CodeView';
import { ImageView } from './ImageView';
import { loadAllLanguages, loadLanguages } from '../render';
import { ViewerErrorBoundary } from './ViewerErrorBoundary';
import { ContentView, type ContentViewProps } from './ContentView';

let view: Mounted | undefined;
afterEach(() => {
  view?.unmount();
  view = undefined;
});

const texts = (selector: string) => Array.from(view!.container.querySelectorAll(selector), (e) => e.textContent);

describe('columnLetters', () => {
  it.each([
    [0, 'A'],
    [25, 'Z'],
    [26, 'AA'],
    [27, 'AB'],
    [51, 'AZ'],
    [52, 'BA'],
    [701, 'ZZ'],
    [702, 'AAA'],
  ])('%i is %s', (index, letters) => {
    expect(columnLetters(index)).toBe(letters);
  });
});

describe('ExcelViewer', () => {
  const sheet = (name: string, rows: SheetData['rows']): SheetData => ({ name, rows, firstRow: 0, firstColumn: 0 });

  it('numbers rows, letters columns by the first row, and shows cells as text', () => {
    view = mount(<ExcelViewer sheets={[sheet('Only', [['a', 1, ''], [true, 2.5, 'z']])]} />);
    expect(view.container.querySelector('.excel-tabs')).toBeNull();
    expect(texts('thead th')).toEqual(['#', 'A', 'B', 'C']);
    expect(texts('tbody tr:nth-child(2) td')).toEqual(['2', 'true', '2.5', 'z']);
  });

  it("shows a workbook's dates as their cells' formats write them, labelled from the sheet's own range", async () => {
    // As spreadsheet programs write a table below a title and right of an empty column.
    const cells: XLSX.WorkSheet = {
      '!ref': 'C3:E5',
      C3: { t: 's', v: 'starts at C3' },
      D3: { t: 'n', v: 45293, z: 'yyyy-mm-dd' },
      E3: { t: 'n', v: 45293.75, z: 'd mmm yyyy hh:mm' },
      C4: { t: 'n', v: 12.5 },
      D5: { t: 'n', v: 45293, z: 'm/d/yy' },
      E5: { t: 'b', v: true },
    };
    const book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, cells, 'Placed');
    const sheets = await readWorkbook(new Uint8Array(XLSX.write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer));
    view = mount(<ExcelViewer sheets={sheets} />);
    expect(texts('thead th')).toEqual(['#', 'C', 'D', 'E']);
    expect(Array.from(view.container.querySelectorAll('tbody tr'), (tr) => Array.from(tr.children, (td) => td.textContent))).toEqual([
      ['3', 'starts at C3', '2024-01-02', '2 Jan 2024 18:00'],
      ['4', '12.5', '', ''],
      ['5', '', '1/2/24', 'TRUE'],
    ]);
  });

  const bookOf = (cells: XLSX.WorkSheet) => {
    const book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, cells, 'S');
    return new Uint8Array(XLSX.write(book, { type: 'array', bookType: 'xlsx', cellDates: true }) as ArrayBuffer);
  };

  it.each([
    ['percent with decimals', { t: 'n', v: 0.256, z: '0.00%' }, '25.60%'],
    ['whole percent', { t: 'n', v: 0.07, z: '0%' }, '7%'],
    ['dollars', { t: 'n', v: 1234.5, z: '"$"#,##0.00' }, '$1,234.50'],
    ['euros by locale', { t: 'n', v: 1234.5, z: '[$€-407]#,##0.00' }, '€1,234.50'],
    ['yen', { t: 'n', v: 98765, z: '"¥"#,##0' }, '¥98,765'],
    ['thousands', { t: 'n', v: 1234567, z: '#,##0' }, '1,234,567'],
    ['scientific', { t: 'n', v: 12345.678, z: '0.00E+00' }, '1.23E+04'],
    ['a fraction', { t: 'n', v: 1.5, z: '# ?/?' }, '1 1/2'],
    ['a negative section in red', { t: 'n', v: -1234, z: '#,##0;[Red]-#,##0' }, '-1,234'],
    ['a negative section in brackets', { t: 'n', v: -5.5, z: '0.00;[Red](0.00)' }, '(5.50)'],
    ['General of a sum that is not exact', { t: 'n', v: 0.1 + 0.2 }, '0.3'],
    ['General of a long number', { t: 'n', v: 1234567890123 }, '1.23457E+12'],
    ['a true boolean', { t: 'b', v: true }, 'TRUE'],
    ['a false boolean', { t: 'b', v: false }, 'FALSE'],
    ['a division by zero', { t: 'e', v: 0x07 }, '#DIV/0!'],
    ['a value not available', { t: 'e', v: 0x2a }, '#N/A'],
    ['a formula stored without its value', { t: 'n', f: 'SUM(B2:B4)' }, '=SUM(B2:B4)'],
    ['a formula with its value', { t: 'n', v: 6, f: 'SUM(B2:B4)' }, '6'],
    ['a date with its format', { t: 'n', v: 45293, z: 'yyyy-mm-dd' }, '2024-01-02'],
    ['text', { t: 's', v: 'plain' }, 'plain'],
  ])('shows %s as the sheet formats it', async (_, cell, text) => {
    const sheets = await readWorkbook(bookOf({ '!ref': 'A1:A1', A1: cell as XLSX.CellObject }));
    expect(sheets[0].rows[0]?.[0]).toBe(text);
  });

  it.each([
    ['a negative number in a red negative section', '#,##0;[Red]-#,##0', -1234, '#ff0000'],
    ['a positive number of the same format', '#,##0;[Red]-#,##0', 1234, undefined],
    ['a positive section in blue', '[Blue]0.00;[Red]-0.00', 2, '#0000ff'],
    ['zero in its own green section', '0;-0;[Green]"zero"', 0, '#00ff00'],
    ['a condition that picks the red section', '[Red][<10]0;0', 5, '#ff0000'],
    ['a condition the value misses', '[Red][<10]0;0', 50, undefined],
    ['a colour named inside quotes, which is text', '"[Red]"0', -3, undefined],
    ['a format without colours', '0.00%', -0.5, undefined],
  ])('colours %s as the sheet does', async (_, z, v, colour) => {
    const [sheet] = await readWorkbook(bookOf({ '!ref': 'A1:A1', A1: { t: 'n', v, z } }));
    expect(sheet.colours?.[0]?.[0]).toBe(colour);
    view = mount(<ExcelViewer sheets={[sheet]} />);
    const cell = view.container.querySelector<HTMLElement>('tbody td:not(.excel-row-num)')!;
    expect(cell.style.color === '' ? undefined : cell.style.color).toBe(colour === undefined ? undefined : { '#ff0000': 'rgb(255, 0, 0)', '#0000ff': 'rgb(0, 0, 255)', '#00ff00': 'rgb(0, 255, 0)' }[colour]);
  });

  it('shows a date stored as a date (t="d") as its day, not its serial number', async () => {
    const bytes = workbookWithSheet('<row r="1"><c r="A1" t="d"><v>2024-01-15T00:00:00</v></c><c r="B1" t="d"><v>2024-01-15T08:30:00</v></c></row>', 'A1:B1');
    const [sheet] = await readWorkbook(bytes);
    expect(sheet.rows[0]).toEqual(['2024-01-15', '2024-01-15 08:30:00']);
  });

  it.each([
    ['a range far past its one cell', 'A1:A1000000000', '<row r="1"><c r="A1"><v>1</v></c></row>', { rowCount: 1, columnCount: 1 }],
    ['the whole sheet as its range', 'A1:XFD1048576', '<row r="2"><c r="B2"><v>1</v></c></row>', { rowCount: 2, columnCount: 2 }],
    ['a range that misses a cell past it', 'A1:A1', '<row r="1"><c r="A1"><v>1</v></c></row><row r="1048576"><c r="XFD1048576"><v>2</v></c></row>', { rowCount: 1048576, columnCount: 16384 }],
    ['a range that starts below its title row', 'C3:D4', '<row r="3"><c r="C3" t="str"><v>x</v></c></row><row r="4"><c r="D4"><v>2</v></c></row>', { rowCount: 2, columnCount: 2, firstRow: 2, firstColumn: 2 }],
  ])('clamps %s to the cells present', async (_, range, cells, expected) => {
    const [sheet] = await readWorkbook(workbookWithSheet(cells, range));
    expect(sheet).toMatchObject(expected);
  });

  it('draws only the rows and columns in view of a sheet of a million rows and sixteen thousand columns', async () => {
    const [sheet] = await readWorkbook(workbookWithSheet('<row r="1"><c r="A1"><v>1</v></c></row><row r="1048576"><c r="XFD1048576"><v>2</v></c></row>', 'A1:A1'));
    view = mount(<ExcelViewer sheets={[sheet]} />);
    const drawn = view.container.querySelectorAll('td').length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(5000);
    expect(texts('tbody tr:not(.excel-spacer) td.excel-row-num')[0]).toBe('1');
    expect(texts('thead th')[1]).toBe('A');
  });

  it('draws the rows scrolled to, and the row numbers of a long sheet stay the sheet\'s', () => {
    const rows = Array.from({ length: 100_000 }, (_, r) => Array.from({ length: 6 }, (_, c) => `r${r}c${c}`));
    view = mount(<ExcelViewer sheets={[{ name: 'Long', rows, firstRow: 0, firstColumn: 0 }]} />);
    expect(view.container.querySelectorAll('tbody tr').length).toBeLessThan(200);
    const scroller = view.container.querySelector<HTMLElement>('.excel-scroll')!;
    act(() => {
      scroller.scrollTop = 25 * 50_000;
      scroller.dispatchEvent(new Event('scroll'));
    });
    const numbers = texts('tbody tr:not(.excel-spacer) td.excel-row-num').map(Number);
    expect(numbers).toContain(50_001);
    expect(texts('tbody tr:not(.excel-spacer) td:nth-child(2)')).toContain('r50000c0');
  });

  it('starts a newly arrived workbook from its first sheet', () => {
    const three = [sheet('One', [['1']]), sheet('Two', [['2']]), sheet('Three', [['3']])];
    view = mount(<ExcelViewer sheets={three} />);
    click(view.container.querySelectorAll('.excel-tab')[2]);
    expect(texts('.excel-tab.active')).toEqual(['Three']);
    expect(texts('tbody td:last-child')).toEqual(['3']);
    view.rerender(<ExcelViewer sheets={[sheet('Solo', [['s']])]} />);
    expect(texts('tbody td:last-child')).toEqual(['s']);
    view.rerender(<ExcelViewer sheets={[sheet('A', [['a']]), sheet('B', [['b']])]} />);
    expect(texts('.excel-tab.active')).toEqual(['A']);
  });

  it('shows an empty workbook notice, and an empty sheet without a header row', () => {
    view = mount(<ExcelViewer sheets={[]} />);
    expect(view.container.textContent).toBe('viewer.emptyWorkbook');
    view.rerender(<ExcelViewer sheets={[sheet('Blank', [])]} />);
    expect(view.container.querySelector('thead')).toBeNull();
  });
});

describe('DocxViewer', () => {
  it('sanitises the converted HTML', () => {
    view = mount(<DocxViewer html={'<p>Hi<img src="x" onerror="alert(1)"></p><script>alert(2)</script>'} />);
    const preview = view.container.querySelector('.docx-preview')!;
    expect(preview.querySelector('p')!.textContent).toBe('Hi');
    expect(preview.querySelector('script')).toBeNull();
    expect(preview.querySelector('[onerror]')).toBeNull();
  });
});

describe('CodeView', () => {
  it('highlights a known language once it has arrived, and numbers every line', async () => {
    view = mount(<CodeView text={'def f():\n    return 1\n'} language="python" editing={false} />);
    await act(() => loadLanguages(['python']));
    expect(view.container.querySelector('code')!.className).toBe('hljs language-python');
    expect(view.container.querySelector('.hljs-keyword')!.textContent).toBe('def');
    expect(view.container.querySelector('.code-view-gutter')!.textContent).toBe('1\n2\n3');
    expect(view.container.querySelector('.code-view-gutter')!.getAttribute('aria-hidden')).toBe('true');
  });

  it('detects the language itself when highlight.js does not know the one given', async () => {
    view = mount(<CodeView text={'function add(a, b) {\n  return a + b;\n}'} language="log" editing={false} />);
    await act(() => loadAllLanguages());
    expect(view.container.querySelector('.code-view-badge')!.textContent).toBe('log');
    expect(view.container.querySelector('code .hljs-keyword')?.textContent).toBe('function');
    // Transforming every grammar for the test runner takes a while; the window fetches them as built chunks.
  }, 120_000);

  it('never places markup from the file in the page', () => {
    view = mount(<CodeView text={'<img src=x onerror="alert(1)">'} language="plaintext" editing={false} />);
    expect(view.container.querySelector('code img')).toBeNull();
    expect(view.container.querySelector('code')!.textContent).toBe('<img src=x onerror="alert(1)">');
  });

  it('shows a file above the highlighting limit whole but uncoloured', async () => {
    await loadLanguages(['javascript']);
    const line = 'const a = "<b>";\n';
    const big = line.repeat(Math.ceil(CODE_HIGHLIGHT_LIMIT / line.length) + 1);
    const html = highlightCode(big, 'javascript');
    expect(html).not.toContain('<span');
    const pre = document.createElement('pre');
    pre.innerHTML = html;
    expect(pre.textContent).toBe(big);
    expect(highlightCode(line, 'javascript')).toContain('hljs-keyword');
  });

  it('shows a file above the highlighting limit in pieces of whole lines, numbered on across them', () => {
    const lines = Array.from({ length: 40_000 }, (_, n) => `const line${n} = "<b>";`);
    const big = lines.join('\n');
    view = mount(<CodeView text={big} language="javascript" editing={false} />);
    expect(view.container.querySelectorAll('.code-view-piece').length).toBeGreaterThan(10);
    expect(texts('.code-view-piece code').join('')).toBe(big);
    const numbers = texts('.code-view-piece .code-view-gutter').join('\n').split('\n').map(Number);
    expect(numbers).toEqual(lines.map((_, n) => n + 1));
    // Each piece's numbers stand beside its own lines.
    for (const piece of Array.from(view.container.querySelectorAll('.code-view-piece'))) {
      expect(piece.querySelector('.code-view-gutter')!.textContent!.split('\n')).toHaveLength(piece.querySelector('code')!.textContent!.replace(/\n$/, '').split('\n').length);
    }
  });

  it('edits in the plain editor, which takes the focus and reports the whole text', async () => {
    const onEdit = vi.fn();
    view = mount(<CodeView text="a" language="go" editing onEdit={onEdit} />);
    // The editor is loaded when first shown.
    await vi.waitFor(async () => {
      await flush();
      expect(view!.container.querySelector('.cm-editor')).not.toBeNull();
    });
    const editor = EditorView.findFromDOM(view.container.querySelector<HTMLElement>('.cm-editor')!)!;
    expect(editor.hasFocus).toBe(true);
    act(() => editor.dispatch({ changes: { from: 1, insert: 'b' } }));
    flushEditorChanges();
    expect(onEdit).toHaveBeenCalledWith('ab');
  });
});

describe('ImageView', () => {
  it('zooms by steps between 10% and 500%, and by the wheel', () => {
    view = mount(<ImageView src="blob:pic" />);
    const figure = () => view!.container.querySelector('.viewer-figure')!.textContent;
    const press = (label: string) =>
      click(Array.from(view!.container.querySelectorAll('button')).find((b) => b.textContent === label)!);
    for (let i = 0; i < 10; i++) press('-');
    expect(figure()).toBe('10%');
    for (let i = 0; i < 30; i++) press('+');
    expect(figure()).toBe('500%');
    press('viewer.reset');
    expect(figure()).toBe('100%');
    const img = view.container.querySelector('img')!;
    act(() => {
      img.dispatchEvent(new WheelEvent('wheel', { deltaY: 100, bubbles: true }));
    });
    expect(figure()).toBe('90%');
    expect(img.getAttribute('alt')).toBe('content.preview');
  });

  it.each([
    ['a photograph of 50 million pixels', 8660, 5774, true],
    ['a picture of no size of its own', 0, 0, true],
    ['a dropped picture declaring 20,000 × 20,000 pixels', 20000, 20000, false],
  ])('draws %s only once its size is known, and only within the bound', (_, width, height, drawn) => {
    view = mount(<ImageView src="blob:pic" />);
    const img = view.container.querySelector('img')!;
    // Not drawn, so not decoded, before its header has arrived.
    expect(img.style.display).toBe('none');
    Object.defineProperty(img, 'naturalWidth', { value: width });
    Object.defineProperty(img, 'naturalHeight', { value: height });
    act(() => {
      img.dispatchEvent(new Event('load'));
    });
    expect(view.container.querySelector('img') !== null && view.container.querySelector('img')!.style.display !== 'none').toBe(drawn);
    if (!drawn) expect(view.container.textContent).toBe(`viewer.pictureTooLarge`);
  });

  it.each([
    ['refused by the door for its size', 422, '{"refused":"picture too large","width":20000,"height":20000}', 'viewer.pictureTooLarge'],
    ['missing', 404, 'Not found', ''],
  ])('says why a picture %s is not shown, and nothing of other failures', async (_, status, body, said) => {
    const fetched = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(body, { status }));
    view = mount(<ImageView src="/asset/%2Fdocs%2Fbomb.png" />);
    act(() => {
      view!.container.querySelector('img')!.dispatchEvent(new Event('error'));
    });
    await flush();
    expect(fetched).toHaveBeenCalledWith('/asset/%2Fdocs%2Fbomb.png', expect.anything());
    expect(view.container.querySelector('.viewer-notice')?.textContent ?? '').toBe(said);
    fetched.mockRestore();
  });
});

function Thrower({ message }: { message: string }): never {
  throw new Error(message);
}

describe('ViewerErrorBoundary', () => {
  it('shows the failure for its record and tries a new record afresh', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const first: DocumentContent = { type: 'text', text: 'a' };
    view = mount(
      <ViewerErrorBoundary content={first}>
        <Thrower message="bad cell" />
      </ViewerErrorBoundary>,
    );
    expect(view.container.textContent).toContain('Failed to render this file');
    expect(view.container.textContent).toContain('bad cell');
    view.rerender(
      <ViewerErrorBoundary content={first}>
        <p>fine</p>
      </ViewerErrorBoundary>,
    );
    expect(view.container.textContent).toContain('bad cell');
    view.rerender(
      <ViewerErrorBoundary content={{ type: 'text', text: 'b' }}>
        <p>fine</p>
      </ViewerErrorBoundary>,
    );
    expect(view.container.textContent).toBe('fine');
    logged.mockRestore();
  });
});

describe('ContentView context menu', () => {
  const base: Omit<ContentViewProps, 'content'> = {
    themeId: 'github',
    editing: false,
    viewMode: 'preview',
    onEdit: () => undefined,
    onExport: () => undefined,
    onToggleEdit: () => undefined,
    canExport: false,
    canEdit: false,
    isReadOnly: false,
    currentFilePath: '/w/a.md',
  };

  function rightClick(): MouseEvent {
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 6 });
    act(() => {
      view!.container.querySelector('.content-view')!.dispatchEvent(event);
    });
    return event;
  }

  it('offers only the mode switch on a text or code document', () => {
    view = mount(<ContentView {...base} content={{ type: 'code', text: 'x', language: 'go' }} canEdit />);
    rightClick();
    expect(texts('.ctx-menu-item')).toEqual(['content.switchToEdit']);
  });

  it('offers the switch, formatting and four exports on an editable Markdown document', () => {
    const onEdit = vi.fn();
    const onExport = vi.fn();
    view = mount(
      <ContentView {...base} content={{ type: 'markdown', text: '#Title\n\n\n\ntext' }} canEdit canExport onEdit={onEdit}
        onExport={onExport} />,
    );
    rightClick();
    expect(texts('.ctx-menu-item')).toEqual([
      'content.switchToEdit',
      'content.formatMd',
      'content.exportAs',
      'content.exportAs',
      'content.exportAs',
      'content.exportAs',
    ]);
    click(view.container.querySelectorAll('.ctx-menu-item')[1]);
    expect(onEdit).toHaveBeenCalledWith('# Title\n\ntext\n', 'outside');
    expect(view.container.querySelector('.ctx-menu')).toBeNull();
    rightClick();
    click(view.container.querySelectorAll('.ctx-menu-item')[3]);
    expect(onExport).toHaveBeenCalledWith('DOCX');
  });

  it('opens no menu of its own while editing or when nothing applies', async () => {
    view = mount(<ContentView {...base} content={{ type: 'image', src: 'blob:x' }} />);
    rightClick();
    expect(view.container.querySelector('.ctx-menu')).toBeNull();
    view.rerender(<ContentView {...base} content={{ type: 'text', text: 'x' }} canEdit editing />);
    const event = rightClick();
    expect(event.defaultPrevented).toBe(false);
    expect(view.container.querySelector('.ctx-menu')).toBeNull();
    await flush();
  });

  it('closes on Escape and on a press outside', () => {
    view = mount(<ContentView {...base} content={{ type: 'text', text: 'x' }} canEdit />);
    rightClick();
    act(() => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    expect(view.container.querySelector('.ctx-menu')).toBeNull();
    rightClick();
    act(() => {
      document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(view.container.querySelector('.ctx-menu')).toBeNull();
  });
});
