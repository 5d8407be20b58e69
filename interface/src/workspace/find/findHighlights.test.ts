import { beforeEach, describe, expect, it } from 'vitest';
import { findSearchArea, highlightMatches } from './findHighlights';

beforeEach(() => {
  document.body.innerHTML = '';
});

function column(html: string): HTMLElement {
  const section = document.createElement('section');
  section.setAttribute('data-content-column', '');
  section.innerHTML = html;
  document.body.appendChild(section);
  return section;
}

describe('find highlights', () => {
  it('finds non-overlapping matches and restores the exact text nodes', () => {
    const col = column('<article data-find-area><p>aaaa</p></article>');
    const paragraph = col.querySelector('p')!;
    const original = paragraph.firstChild;
    const found = highlightMatches(findSearchArea(col)!, 'aa');
    expect(found.marks).toHaveLength(2);
    expect(found.marks[0].getAttribute('data-find-highlight')).toBe('true');
    found.restore();
    expect(paragraph.childNodes).toHaveLength(1);
    expect(paragraph.firstChild).toBe(original);
    expect(paragraph.innerHTML).toBe('aaaa');
  });

  it('matches case-insensitively and keeps the document spelling', () => {
    const col = column('<div data-find-area><p>Word word WORD</p></div>');
    const found = highlightMatches(findSearchArea(col)!, 'WORD');
    expect(found.marks.map((mark) => mark.textContent)).toEqual(['Word', 'word', 'WORD']);
  });

  it('does not join matches across formatting and skips fields, controls and hidden gutters', () => {
    const col = column('<div data-find-area><p>ab<b>cd</b></p><textarea>abcd</textarea><button>abcd</button><span aria-hidden="true">abcd</span></div>');
    expect(highlightMatches(findSearchArea(col)!, 'bc').marks).toHaveLength(0);
    expect(highlightMatches(findSearchArea(col)!, 'cd').marks).toHaveLength(1);
  });

  it('searches its own content column, never a styled container elsewhere', () => {
    column('<div class="flex-1 overflow-y-auto">other pane: needle</div>');
    const mine = column('<div data-find-fallback><pre>my needle</pre></div>');
    const area = findSearchArea(mine.firstElementChild);
    expect(area?.textContent).toBe('my needle');
  });

  it('gives nothing for a blank query and searches any other as typed, spaces included', () => {
    const col = column('<div data-find-area><p>a cat and a hat</p></div>');
    expect(highlightMatches(findSearchArea(col)!, '   ').marks).toHaveLength(0);
    expect(highlightMatches(findSearchArea(col)!, 'a ').marks.map((mark) => mark.textContent)).toEqual(['a ', 'a ']);
  });
});
