import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { ToastStack } from './ToastStack';
import { useToasts, type ToastState } from './toasts';
import { NewEntryDialog } from './NewEntryDialog';
import { ExternalChangeDialog } from './ExternalChangeDialog';
import { FILE_TEMPLATES, resolveNewEntry } from './newEntryTemplates';
import { click, keyDown, mount, typeInto } from './testRender';

let state: ToastState;
function Host() {
  state = useToasts();
  return <ToastStack toasts={state.toasts} onDismiss={state.dismissToast} />;
}

const shownMessages = (root: HTMLElement) => Array.from(root.querySelectorAll('.velsor-toast span')).map((s) => s.textContent);

describe('toasts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows the oldest three and lets the fourth in when the first times out', () => {
    const view = mount(<Host />);
    for (let i = 1; i <= 5; i++) {
      act(() => state.showToast(`t${i}`));
      act(() => vi.advanceTimersByTime(100));
    }
    expect(shownMessages(view.container)).toEqual(['t1', 't2', 't3']);
    act(() => vi.advanceTimersByTime(2500 - 500));
    expect(shownMessages(view.container)).toEqual(['t2', 't3', 't4']);
    view.unmount();
  });

  it('keeps an error 5,000 ms and others 2,500 ms unless told otherwise', () => {
    const view = mount(<Host />);
    act(() => {
      state.showToast('e', 'error');
      state.showToast('i', 'info');
      state.showToast('long', 'success', 8000);
    });
    act(() => vi.advanceTimersByTime(2500));
    expect(shownMessages(view.container)).toEqual(['e', 'long']);
    act(() => vi.advanceTimersByTime(2500));
    expect(shownMessages(view.container)).toEqual(['long']);
    act(() => vi.advanceTimersByTime(3000));
    expect(shownMessages(view.container)).toEqual([]);
    view.unmount();
  });

  it('gives only error toasts a close button, which removes them at once', () => {
    const view = mount(<Host />);
    act(() => {
      state.showToast('fine', 'success');
      state.showToast('broken', 'error');
      state.showToast('careful', 'warning', 60000);
    });
    const buttons = view.container.querySelectorAll('button');
    expect(buttons).toHaveLength(1);
    expect(buttons[0].closest('[data-severity]')?.getAttribute('data-severity')).toBe('error');
    click(buttons[0]);
    expect(shownMessages(view.container)).toEqual(['fine', 'careful']);
    expect(view.container.querySelector('[role="status"]')).not.toBeNull();
    view.unmount();
  });

  it('cancels pending timers when the root goes away', () => {
    const view = mount(<Host />);
    act(() => state.showToast('x'));
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('new entry', () => {
  const markdown = FILE_TEMPLATES[1];
  const html = FILE_TEMPLATES[3];
  it.each([
    ['file', 'notes', markdown, { name: 'notes.md', content: '# New Document\n\n' }],
    ['file', '  page.htm ', html, { name: 'page.htm', content: html.content }],
    ['file', '   ', markdown, null],
    ['folder', ' drafts ', markdown, { name: 'drafts', content: '' }],
    ['folder', 'v1.2', markdown, { name: 'v1.2', content: '' }],
  ] as const)('%s %j', (type, typed, template, expected) => {
    expect(resolveNewEntry(type, typed, template)).toEqual(expected);
  });

  it('offers the seven templates with Markdown selected, and confirms with Enter', () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    const view = mount(<NewEntryDialog type="file" onConfirm={onConfirm} onCancel={onCancel} />);
    const pressed = view.container.querySelectorAll('[aria-pressed]');
    expect(pressed).toHaveLength(7);
    expect(pressed[1].getAttribute('aria-pressed')).toBe('true');
    click(pressed[2]); // JSON
    const input = view.container.querySelector('input')!;
    expect(document.activeElement).toBe(input);
    typeInto(input, 'data');
    keyDown(input, 'Enter');
    expect(onConfirm).toHaveBeenCalledWith('data.json', '{\n  \n}\n');
    keyDown(input, 'Escape');
    expect(onCancel).toHaveBeenCalledTimes(1);
    view.unmount();
  });

  it('closes through the backdrop but not through a click inside the panel', () => {
    const onCancel = vi.fn();
    const view = mount(<NewEntryDialog type="folder" onConfirm={vi.fn()} onCancel={onCancel} />);
    click(view.container.querySelector('[role="dialog"] input'));
    expect(onCancel).not.toHaveBeenCalled();
    // Selecting the field's text and letting go over the backdrop keeps the dialog.
    const backdrop = view.container.querySelector('[data-testid="new-entry-dialog-backdrop"]')!;
    act(() => {
      view.container.querySelector('[role="dialog"] input')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    click(backdrop);
    expect(onCancel).not.toHaveBeenCalled();
    act(() => {
      backdrop.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    click(backdrop);
    expect(onCancel).toHaveBeenCalledTimes(1);
    view.unmount();
  });
});

describe('new entry names', () => {
  it.each(['../x.md', 'sub/x.md', '..', '.', '..\\x.md'])('refuses %j in place, keeping the typed name', (typed) => {
    const onConfirm = vi.fn();
    const view = mount(<NewEntryDialog type="folder" onConfirm={onConfirm} onCancel={vi.fn()} />);
    const input = view.container.querySelector('input')!;
    typeInto(input, typed);
    keyDown(input, 'Enter');
    expect(onConfirm).not.toHaveBeenCalled();
    expect(view.container.querySelector('[role="alert"]')?.textContent).toBe('entryName.notOneName');
    expect(input.value).toBe(typed);
    // Typing again clears the complaint, and a plain name goes through.
    typeInto(input, 'notes');
    expect(view.container.querySelector('[data-testid="new-entry-error"]')).toBeNull();
    keyDown(input, 'Enter');
    expect(onConfirm).toHaveBeenCalledWith('notes', '');
    view.unmount();
  });
});

describe('external change dialog', () => {
  // The dialog with every answer recorded in order.
  const mountExternalChange = () => {
    const calls: string[] = [];
    const view = mount(
      <ExternalChangeDialog
        fileName="a.md"
        onKeepMine={() => calls.push('mine')}
        onAcceptExternal={() => calls.push('external')}
        onDismiss={() => calls.push('dismiss')}
      />,
    );
    return { calls, view };
  };

  // It opens on its own while the user may type on. [where the focus was, the
  // element that keeps it]: no answer is focused, and the keys that follow
  // answer nothing; typing in the editor goes on there.
  it.each([
    ['the editor', 'editor'],
    ['a button of the page', 'panel'],
    ['nowhere', 'panel'],
  ])('opened with the focus on %s: no key typed as it appears answers it', (_case, keeper) => {
    const editor = document.createElement('textarea');
    const button = document.createElement('button');
    document.body.append(editor, button);
    if (_case === 'the editor') editor.focus();
    else if (_case === 'a button of the page') button.focus();
    const pageKeys = vi.fn();
    document.addEventListener('keydown', pageKeys);
    const { calls, view } = mountExternalChange();
    const panel = view.container.querySelector<HTMLElement>('[role=dialog]')!;
    const focused = keeper === 'editor' ? editor : panel;
    expect(document.activeElement).toBe(focused);
    for (const key of [' ', 'Enter', 'a', 'Backspace']) {
      const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      act(() => void focused.dispatchEvent(event));
      // In the editor the key does what it does there; nothing else takes it.
      expect(event.defaultPrevented).toBe(false);
      expect(document.activeElement).toBe(focused);
    }
    expect(calls).toEqual([]);
    // A shortcut reaches nothing behind the question.
    keyDown(focused, 'e', { ctrlKey: true });
    expect(pageKeys.mock.calls.filter(([event]) => (event as KeyboardEvent).ctrlKey)).toHaveLength(0);
    expect(document.activeElement).not.toBe(button);
    // Turned to with Tab, the first stop is "later"; from there Tab stays inside.
    keyDown(document.activeElement!, 'Tab');
    const buttons = Array.from(view.container.querySelectorAll('button'));
    const later = buttons[3];
    expect(document.activeElement).toBe(later);
    keyDown(later, 'Tab');
    expect(document.activeElement).toBe(buttons[0]);
    keyDown(buttons[0], 'Tab', { shiftKey: true });
    expect(document.activeElement).toBe(later);
    keyDown(later, 'Escape');
    expect(calls).toEqual(['dismiss']);
    view.unmount();
    if (keeper === 'editor') expect(document.activeElement).toBe(editor);
    document.removeEventListener('keydown', pageKeys);
    editor.remove();
    button.remove();
  });

  it('Escape from the editor it opened over is its safe answer', () => {
    const editor = document.createElement('textarea');
    document.body.appendChild(editor);
    editor.focus();
    const { calls, view } = mountExternalChange();
    keyDown(editor, 'Escape');
    expect(calls).toEqual(['dismiss']);
    view.unmount();
    editor.remove();
  });

  it('reports each choice once; later and the close button put the question off', () => {
    const { calls, view } = mountExternalChange();
    const buttons = Array.from(view.container.querySelectorAll('button'));
    // ×, keep mine, load external, decide later
    expect(buttons).toHaveLength(4);
    click(buttons[1]);
    click(buttons[2]);
    click(buttons[3]);
    click(buttons[0]);
    expect(calls).toEqual(['mine', 'external', 'dismiss', 'dismiss']);
    view.unmount();
  });
});
