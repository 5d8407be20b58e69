import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorView } from '@codemirror/view';
import { FindBar } from './FindBar';
import { CodeEditor } from '../editor/CodeEditor';
import { editorFindState } from '../editor/editorFind';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLElement;
let root: Root;
const onClose = vi.fn();

function render(visible: boolean) {
  act(() =>
    root.render(
      <>
        <FindBar visible={visible} onClose={onClose} />
        <article data-find-area>
          <p>one Two three two TWO</p>
        </article>
      </>,
    ),
  );
}

function type(value: string) {
  const input = container.querySelector('input')!;
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
  act(() => input.dispatchEvent(new Event('input', { bubbles: true })));
}

function key(k: string, shiftKey = false) {
  act(() => container.querySelector('input')!.dispatchEvent(new KeyboardEvent('keydown', { key: k, shiftKey, bubbles: true })));
}

const counter = () => container.querySelector('[data-testid=find-count]')!.textContent;
const current = () => [...container.querySelectorAll<HTMLElement>('mark')].findIndex((mark) => mark.style.background.includes('249, 115, 22') || mark.style.background === '#f97316');

beforeEach(() => {
  container = document.createElement('section');
  container.setAttribute('data-content-column', '');
  document.body.appendChild(container);
  root = createRoot(container);
  onClose.mockClear();
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe('find bar', () => {
  it('counts, wraps around with Enter and Shift+Enter, and restores the page when hidden', () => {
    render(true);
    type('two');
    expect(counter()).toBe('1/3');
    expect(current()).toBe(0);
    key('Enter');
    key('Enter');
    expect(counter()).toBe('3/3');
    key('Enter');
    expect(counter()).toBe('1/3');
    key('Enter', true);
    expect(counter()).toBe('3/3');
    expect(current()).toBe(2);
    type('zebra');
    expect(counter()).toBe('search.noMatch');
    type('');
    expect(counter()).toBe('');
    type('three');
    render(false);
    expect(container.querySelectorAll('mark')).toHaveLength(0);
    expect(container.querySelector('p')!.childNodes).toHaveLength(1);
    expect(container.querySelector('p')!.textContent).toBe('one Two three two TWO');
  });

  it('closes on Escape and gives the focus to the pane of the shown text', () => {
    const show = (visible: boolean) =>
      act(() =>
        root.render(
          <>
            <FindBar visible={visible} onClose={onClose} />
            <div data-testid="pane" style={{ overflowY: 'auto' }}>
              <article data-find-area>text</article>
            </div>
          </>,
        ),
      );
    show(true);
    expect(document.activeElement).toBe(container.querySelector('input'));
    key('Escape');
    expect(onClose).toHaveBeenCalledOnce();
    show(false);
    const pane = container.querySelector('[data-testid=pane]');
    expect(document.activeElement).toBe(pane);
    expect(pane!.getAttribute('tabindex')).toBe('-1');
  });

  it("searches the editor's own text while editing, follows its edits and leaves its text alone", () => {
    const text = 'one Two three two TWO\nlast line two';
    const edits: string[] = [];
    const show = (visible: boolean) =>
      act(() => root.render(
        <>
          <FindBar visible={visible} onClose={onClose} />
          <CodeEditor value={text} onChange={(value) => edits.push(value)} ariaLabel="Markdown" />
        </>,
      ));
    show(true);
    const view = EditorView.findFromDOM(container.querySelector<HTMLElement>('.cm-editor')!)!;
    const selected = () => view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to);
    type('TWO');
    expect(counter()).toBe('1/4');
    expect([view.state.selection.main.from, selected()]).toEqual([4, 'Two']);
    key('Enter', true);
    expect(counter()).toBe('4/4');
    expect(view.state.selection.main.from).toBe(text.length - 3);
    // an edit elsewhere: the matches follow it
    act(() => view.dispatch({ changes: { from: 0, insert: 'two ' } }));
    expect(counter()).toBe('4/5');
    expect(editorFindState(view.state).matches[0]).toEqual({ from: 0, to: 3 });
    show(false);
    expect(view.hasFocus).toBe(true);
    expect(editorFindState(view.state).matches).toEqual([]);
    expect(view.state.doc.toString()).toBe('two ' + text);
  });
});
