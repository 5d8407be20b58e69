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
      ['5', '', '1/2/24', 'true'],
    ]);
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
