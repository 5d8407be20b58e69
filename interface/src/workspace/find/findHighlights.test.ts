import { beforeEach, describe, expect, it } from 'vitest';
import { Text } from '@codemirror/state';
import { findSearchArea, highlightMatches } from './findHighlights';
import { findMatches } from '../editor/editorFind';
import { findInText } from '../../shell/findText';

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

/** Each match as the text its marks cover, joined. */
const marked = (html: string, query: string) =>
  highlightMatches(findSearchArea(column(`<article data-find-area>${html}</article>`))!, query).matches.map((match) =>
    match.map((mark) => mark.textContent).join(''),
  );

// [case, shown text (HTML), query, what each match covers]
const CASES: [string, string, string, string[]][] = [
  ['case differs', '<p>Word word WORD</p>', 'WORD', ['Word', 'word', 'WORD']],
  ['a hard-wrapped line', '<p>and then the\nfox sleeps</p>', 'then the fox', ['then the\nfox']],
  ['a no-break space', '<p>costs 5&nbsp;EUR</p>', '5 eur', ['5\u00a0EUR']],
  ['a run of spaces and tabs', '<pre>a \t  b</pre>', 'a b', ['a \t  b']],
  ['across strong text', '<p>Click <strong>Save</strong> now</p>', 'click save', ['Click Save']],
  ['across inline code', '<p>Use <code>npm install</code> first</p>', 'npm install first', ['npm install first']],
  ['across a line break', '<p>one<br>two</p>', 'one two', ['onetwo']],
  ['dotted capital I before the match', '<p>İzmir city</p>', 'city', ['city']],
  ['dotted capital I in the match', '<p>İstanbul</p>', 'istanbul', ['İstanbul']],
  ['needle after dotted capitals', '<p>İİ her needle</p>', 'needle', ['needle']],
  ['final sigma', '<p>ΟΔΟΣ οδος</p>', 'οδοσ', ['ΟΔΟΣ', 'οδος']],
  ['overlapping stays apart', '<p>aaaa</p>', 'aa', ['aa', 'aa']],
  ['not across blocks', '<p>end of one</p><p>two starts</p>', 'one two', []],
  ['not across list items', '<ul><li>alpha</li><li>beta</li></ul>', 'alphabeta', []],
  ['a blank query', '<p>a cat</p>', '   ', []],
  ['a query ending in a space', '<p>a cat and a hat</p>', 'a ', ['a ', 'a ']],
];

describe('find in the reading view', () => {
  it.each(CASES)('%s', (_, html, query, expected) => {
    expect(marked(html, query)).toEqual(expected);
  });

  it('restores the exact text nodes', () => {
    const col = column('<article data-find-area><p>Click <b>Save</b></p></article>');
    const paragraph = col.querySelector('p')!;
    const nodes = [paragraph.firstChild, paragraph.querySelector('b')!.firstChild];
    const found = highlightMatches(findSearchArea(col)!, 'k sa');
    expect(found.matches).toHaveLength(1);
    expect(found.matches[0]).toHaveLength(2);
    found.restore();
    expect([paragraph.firstChild, paragraph.querySelector('b')!.firstChild]).toEqual(nodes);
    expect(paragraph.innerHTML).toBe('Click <b>Save</b>');
  });

  it('skips fields, controls and hidden gutters', () => {
    expect(marked('<textarea>abcd</textarea><button>abcd</button><span aria-hidden="true">abcd</span><p>abcd</p>', 'abcd')).toEqual(['abcd']);
  });

  it('searches its own content column, never a styled container elsewhere', () => {
    column('<div class="flex-1 overflow-y-auto">other pane: needle</div>');
    const mine = column('<div data-find-fallback><pre>my needle</pre></div>');
    const area = findSearchArea(mine.firstElementChild);
    expect(area?.textContent).toBe('my needle');
  });
});

describe('find in the editor text', () => {
  // [case, text, query, matched text]
  it.each([
    ['a hard-wrapped line', 'and then the\nfox sleeps', 'then the fox', ['then the\nfox']],
    ['indented continuation', 'then the\n   fox', 'the fox', ['the\n   fox']],
    ['a no-break space', '5\u00a0EUR', '5 eur', ['5\u00a0EUR']],
    ['dotted capital I before the match', 'İİ her needle\nİzmir city', 'needle', ['needle']],
    ['dotted capital I in the match', 'İstanbul', 'istanbul', ['İstanbul']],
    ['not across a blank line', 'one\n\ntwo', 'one two', []],
    ['markup is text here', 'Click **Save**', 'click **save**', ['Click **Save**']],
  ])('%s', (_, text, query, expected) => {
    const doc = Text.of(text.split('\n'));
    expect(findMatches(doc, query).map(({ from, to }) => doc.sliceString(from, to))).toEqual(expected);
  });

  it('positions are those of the text on every line', () => {
    const doc = Text.of(['İİİ', 'x İ needle', '', 'needle']);
    expect(findMatches(doc, 'needle').map(({ from }) => from)).toEqual([8, 16]);
  });
});

describe('folded text', () => {
  it('maps a match over a folded character back to the character', () => {
    expect(findInText('aİb', 'İb')).toEqual([{ from: 1, to: 3 }]);
    expect(findInText('😀A', 'a')).toEqual([{ from: 2, to: 3 }]);
  });
});
