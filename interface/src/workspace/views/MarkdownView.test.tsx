import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../shell/i18n';
import { mount, type Mounted } from '../../ui/testRender';
import { LARGE_DOCUMENT_CHARS, MarkdownView } from './MarkdownView';

vi.mock('../../shell/platform', () => ({ invoke: vi.fn(async () => ({})), listen: vi.fn(async () => () => {}) }));

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  vi.useRealTimers();
});

const large = (marker: string) => `# ${marker}\n\n` + 'word '.repeat(LARGE_DOCUMENT_CHARS / 5);

function view(text: string, path: string, viewMode: 'split' | 'preview' | 'edit' = 'split') {
  return (
    <LanguageProvider>
      <MarkdownView text={text} themeId="github" editing={viewMode !== 'preview'} viewMode={viewMode} onEdit={() => {}} currentFilePath={path} />
    </LanguageProvider>
  );
}

const heading = () => mounted!.container.querySelector('.md-body h1')?.textContent;

describe('the preview of a large document while typing', () => {
  it('follows once typing pauses, and at once for another document or a small one', () => {
    vi.useFakeTimers();
    mounted = mount(view(large('first'), '/w/a.md'));
    expect(heading()).toBe('first');

    mounted.rerender(view(large('typed'), '/w/a.md'));
    expect(heading()).toBe('first');
    act(() => vi.advanceTimersByTime(350));
    expect(heading()).toBe('typed');

    mounted.rerender(view(large('other document'), '/w/b.md'));
    expect(heading()).toBe('other document');

    mounted.rerender(view('# small', '/w/b.md'));
    expect(heading()).toBe('small');
    // Three renderings of a 200 KB paragraph take a few seconds in the test runner on a busy machine.
  });

  it('renders the article only while it is shown, and a mode switch reuses what it rendered', () => {
    mounted = mount(view('# one', '/w/a.md', 'edit'));
    expect(mounted.container.querySelector('.md-body')).toBeNull();
    mounted.rerender(view('# one two', '/w/a.md', 'preview'));
    const shown = mounted.container.querySelector('.md-body h1');
    mounted.rerender(view('# one two', '/w/a.md', 'split'));
    expect(mounted.container.querySelector('.md-body h1')).toBe(shown);
    expect(heading()).toBe('one two');
    // Back to reading, the article stays as it is: nothing is filled again.
    const article = mounted.container.querySelector('.md-body');
    mounted.rerender(view('# one two', '/w/a.md', 'preview'));
    expect(mounted.container.querySelector('.md-body')).toBe(article);
  });

  it('is never held back outside split view', () => {
    mounted = mount(view(large('one'), '/w/a.md', 'preview'));
    mounted.rerender(view(large('two'), '/w/a.md', 'preview'));
    expect(heading()).toBe('two');
  });
});
