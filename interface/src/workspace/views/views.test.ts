import { describe, expect, it } from 'vitest';
import { formatMarkdown } from './formatMarkdown';
import { editForKey, pastedImageExtension, pastedImagePath } from './editorKeys';
import { initialHtmlMode, HTML_PREVIEW_SANDBOX, previewPage } from './htmlText';
import { linkAction } from './documentLinks';

describe('formatMarkdown', () => {
  it.each([
    ['heading without space', '#Title', '# Title\n'],
    ['seven hashes stay', '#######x', '#######x\n'],
    ['list marker without space', '-item', '- item\n'],
    ['thematic breaks stay', '---\n***\n* * *', '---\n***\n* * *\n'],
    ['bold and emphasis lines stay', '**bold** text\n*em* text', '**bold** text\n*em* text\n'],
    ['blank runs shrink to one', 'a\n\n\n\nb', 'a\n\nb\n'],
    ['heading under a paragraph gets a blank line', 'text\n## Head', 'text\n\n## Head\n'],
    ['tabs and trailing blanks', 'a\tb  ', 'a    b\n'],
    ['first blank line stays', '\n\nx', '\nx\n'],
  ])('%s', (_, input, expected) => {
    expect(formatMarkdown(input)).toBe(expected);
  });

  it('copies fenced code verbatim, tabs, blank runs and hash lines included', () => {
    const code = '```py\ndef f():\n\treturn 1  \n\n\n#comment\n-x\n```';
    expect(formatMarkdown('intro\n' + code + '\n#After')).toBe('intro\n' + code + '\n\n# After\n');
  });

  it('a fence closes only with its own marker and at least its length', () => {
    const text = '````\n```\n#x\n````\n#y';
    expect(formatMarkdown(text)).toBe('````\n```\n#x\n````\n\n# y\n');
  });
});

describe('editor keys', () => {
  const key = (k: string, mod = false, shift = false) => ({ key: k, mod, shift });
  // [case, text, selection, key, partner after the caret, text after, selection after]
  it.each([
    ['"(" encloses the selection and keeps it selected', 'a word b', 2, 6, key('('), false, 'a (word) b', 3, 7],
    ['"(" at the end inserts the pair', 'ab', 2, 2, key('('), false, 'ab()', 3, 3],
    ['"(" before a space inserts the pair', 'a b', 1, 1, key('('), false, 'a() b', 2, 2],
    ['a quote after a space opens a pair', 'a ', 2, 2, key("'"), false, "a ''", 3, 3],
    ['")" over its own partner only moves the caret', '()', 1, 1, key(')'), true, '()', 2, 2],
    ['a quote over its own partner only moves the caret', '""', 1, 1, key('"'), true, '""', 2, 2],
    ['")" in place of a "]" partner replaces it', '[1, 2]', 5, 5, key(')'), true, '[1, 2)', 6, 6],
    ['Enter takes a waiting partner away', '(approx.)', 8, 8, key('Enter'), true, '(approx.', 8, 8],
    ['Backspace between an opener and its partner removes both', 'x[]y', 2, 2, key('Backspace'), true, 'xy', 1, 1],
    ['mod+b wraps in **', 'a b', 2, 3, key('b', true), false, 'a **b**', 4, 5],
    ['mod+b on a wrapped selection unwraps', '**b**', 0, 5, key('b', true), false, 'b', 0, 1],
    ['mod+shift+X strikes', 'b', 0, 1, key('X', true, true), false, '~~b~~', 2, 3],
    ['mod+k on a selection makes a link', 'go', 0, 2, key('k', true), false, '[go](url)', 9, 9],
    ['mod+k without a selection inserts a link', '', 0, 0, key('k', true), false, '[text](url)', 11, 11],
  ])('%s', (_, value, start, end, input, partnerAfter, text, selStart, selEnd) => {
    expect(
      editForKey(value as string, start as number, end as number, input as ReturnType<typeof key>, partnerAfter as boolean),
    ).toMatchObject({ text, selectionStart: selStart, selectionEnd: selEnd });
  });

  // What the user typed stays as typed: the browser inserts the key itself.
  it.each([
    ['a letter', 'ab', 1, key('a'), false],
    ['an apostrophe inside a word', 'isn', 3, key("'"), false],
    ['a quote after a digit', 'size 5', 6, key('"'), false],
    ['an opener before a word', 'word', 0, key('('), false],
    ['")" before a ")" the user typed', '(a)', 2, key(')'), false],
    ['Backspace between brackets the user typed', 'x[]y', 2, key('Backspace'), false],
    ['Enter before a closer the user typed', '(a)', 2, key('Enter'), false],
    ['mod+s', 'ab', 1, key('s', true), false],
  ])('leaves %s to the browser', (_, value, at, input, partnerAfter) => {
    expect(editForKey(value as string, at as number, at as number, input as ReturnType<typeof key>, partnerAfter as boolean)).toBeNull();
  });
});

describe('pasted images', () => {
  it.each([
    ['image/png', 'png'],
    ['image/jpeg', 'jpg'],
    ['image/svg+xml', 'svg'],
    ['image/../../evil', 'png'],
    ['image/', 'png'],
    ['image/x-made-up', 'png'],
  ])('%s gives .%s', (type, extension) => {
    expect(pastedImageExtension(type)).toBe(extension);
  });

  it('is written beside the document and linked relatively', () => {
    expect(pastedImagePath('C:\\notes\\doc.md', 'image/png', 1700000000000)).toEqual({
      path: 'C:/notes/paste-1700000000000.png',
      name: 'paste-1700000000000.png',
    });
  });
});

describe('HTML view', () => {
  it('opens short pages as source and longer ones as preview', () => {
    expect(initialHtmlMode('<html><script>var long = "aaaaaaaaaaaaaaaaaaaaaaaaa";</script><b>short</b></html>')).toBe('source');
    expect(initialHtmlMode('<p>This page has quite a lot of visible text.</p>')).toBe('preview');
  });

  it('grants the frame no rights, neither scripts nor same-origin', () => {
    expect(HTML_PREVIEW_SANDBOX.trim()).toBe('');
  });

  it("reads the page's relative pictures from the file's folder and keeps its doctype", () => {
    const file = '<!DOCTYPE html><html><head><title>T</title></head><body><p>Hi</p>'
      + '<img src="pics/a b.png" srcset="pics/big.png 2x"><img src="../up.png"><img src="data:image/png;base64,AA==">'
      + '<img src="https://example.com/x.png" alt="remote"></body></html>';
    const page = new DOMParser().parseFromString(previewPage(file, '/ws/site/index.html').page, 'text/html');
    expect(page.doctype?.name).toBe('html');
    expect(page.title).toBe('T');
    expect([...page.images].map((image) => [image.getAttribute('src'), image.hasAttribute('srcset')])).toEqual([
      [`/asset/${encodeURIComponent('/ws/site/pics/a b.png')}`, false],
      [`/asset/${encodeURIComponent('/ws/up.png')}`, false],
      ['data:image/png;base64,AA==', false],
    ]);
    // A remote picture, which the policy refuses, shows its alternative text.
    expect(page.body.textContent).toBe('Hiremote');
    // Without a path (a dropped file) addresses stay as written.
    expect(previewPage('<img src="a.png">', '').page).toContain('src="a.png"');
  });

  it('writes the pictures the door refused as their stand-ins, the others as they were', () => {
    const file = '<p><img src="bomb.png" alt="The plan"> <img src="bomb.png"> <img src="photo.jpg" alt="Photo"></p>';
    const { pictures } = previewPage(file, '/ws/index.html');
    expect(pictures).toEqual([`/asset/${encodeURIComponent('/ws/bomb.png')}`, `/asset/${encodeURIComponent('/ws/photo.jpg')}`]);
    const refused = new Map([[pictures[0], { width: 20000, height: 20000 }]]);
    const page = new DOMParser().parseFromString(previewPage(file, '/ws/index.html', refused).page, 'text/html');
    const note = 'Picture too large to show (20000 × 20000 pixels)';
    expect([...page.querySelectorAll('.md-image-refused')].map((stand) => [stand.textContent, stand.getAttribute('title')])).toEqual([
      ['The plan', note],
      [note, note],
    ]);
    expect([...page.images].map((image) => image.getAttribute('alt'))).toEqual(['Photo']);
  });
});

describe('document links', () => {
  const context = { documentPath: '/ws/docs/guide.md', workspaceDir: '/ws' };
  it.each([
    ['https://example.com', { kind: 'external', url: 'https://example.com' }],
    [' MAILTO:ann@example.com', { kind: 'external', url: 'MAILTO:ann@example.com' }],
    ['#release-types', { kind: 'anchor', id: 'release-types' }],
    ['#%E7%89%88%E6%9C%AC', { kind: 'anchor', id: '版本' }],
    ['other.md', { kind: 'document', path: '/ws/docs/other.md', anchor: '' }],
    ['./sub/a%20b.md#part', { kind: 'document', path: '/ws/docs/sub/a b.md', anchor: 'part' }],
    ['other.md#%E7%89%88%E6%9C%AC', { kind: 'document', path: '/ws/docs/other.md', anchor: '版本' }],
    ['../README.md', { kind: 'document', path: '/ws/README.md', anchor: '' }],
    // A heading of the shown document, named through its own file name.
    ['./guide.md#release-types', { kind: 'anchor', id: 'release-types' }],
    // Outside the workspace, or not a relative address: nothing happens.
    ['../../etc/passwd', { kind: 'ignore' }],
    ['/ws/docs/other.md', { kind: 'ignore' }],
    ['javascript:alert(1)', { kind: 'ignore' }],
    ['file:///etc/passwd', { kind: 'ignore' }],
    ['#', { kind: 'ignore' }],
  ])('%s', (href, action) => {
    expect(linkAction(href, context)).toEqual(action);
  });

  it('opens nothing for a document without a path', () => {
    expect(linkAction('other.md', { documentPath: '', workspaceDir: '/ws' })).toEqual({ kind: 'ignore' });
  });
});
