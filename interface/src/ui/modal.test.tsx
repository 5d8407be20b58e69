import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, useRef, useState, type ReactNode } from 'react';
import { onMenuAction } from '../shell/commands';
import { deliverBatch } from '../shell/platform';
import { installKeyFocusReport, keyForPageShortcuts } from '../shell/keyRouting';
import { AboutDialog } from '../workspace/layout/AboutDialog';
import { HistoryDialog } from '../ai/panel/HistoryDialog';
import { GitRemoteDialog } from '../git/GitRemoteDialog';
import { ToolLogViewer } from '../mcp/ToolLogViewer';
import { LogViewer } from '../terminal/LogHistory';
import { DialogFrame } from './DialogFrame';
import { NewEntryDialog } from './NewEntryDialog';
import { useDismiss } from './useDismiss';
import { setLostFocusHome } from './useReturnFocus';
import { keyDown, mount } from './testRender';

// The page behind the dialogs: an editor that had the focus, and listeners of
// the document's keys and of the window's menu.
let editor: HTMLTextAreaElement;
let pageKeys: ReturnType<typeof vi.fn<(event: KeyboardEvent) => void>>;
beforeEach(() => {
  editor = document.createElement('textarea');
  document.body.appendChild(editor);
  editor.focus();
  pageKeys = vi.fn<(event: KeyboardEvent) => void>((event) => {
    if (keyForPageShortcuts(event)) editor.value += event.key;
  });
  document.addEventListener('keydown', pageKeys);
});
afterEach(() => {
  document.removeEventListener('keydown', pageKeys);
  editor.remove();
});

const inDialog = (view: { container: HTMLElement }) => {
  const dialogs = document.querySelectorAll('[role=dialog]');
  const top = dialogs[dialogs.length - 1];
  return !!top && top.contains(document.activeElement) && (view.container.contains(top) || document.body.contains(top));
};

describe('every dialog is modal', () => {
  const entry = { timestamp: 1, server_id: 's', tool_name: 't', arguments: '{}', result: 'r', duration_ms: 3, is_error: false };
  it.each<[string, (close: () => void) => ReactNode]>([
    ['About', (close) => <AboutDialog onClose={close} />],
    ['Chat History', (close) => <HistoryDialog sessions={[]} onOpen={vi.fn()} onDelete={vi.fn()} onClose={close} />],
    ['New File', (close) => <NewEntryDialog type="file" onConfirm={vi.fn()} onCancel={close} />],
    ['Git remote', (close) => <GitRemoteDialog publicKey={null} onAdd={vi.fn()} onGenerate={vi.fn()} onClose={close} />],
    ['MCP tool log', (close) => <ToolLogViewer entries={[entry]} onClose={close} />],
    ['terminal log', (close) => <LogViewer viewer={{ title: 'log', text: 'text' }} onClose={close} />],
  ])('%s takes the focus, keeps Tab and every key, closes on Escape and gives the focus back', (_name, render) => {
    const close = vi.fn();
    const view = mount(render(close));
    expect(inDialog(view)).toBe(true);
    // Twenty Tabs and a typed key from inside reach neither the page nor its shortcuts.
    for (let i = 0; i < 20; i++) keyDown(document.activeElement!, 'Tab', i % 3 ? {} : { shiftKey: true });
    expect(inDialog(view)).toBe(true);
    keyDown(document.activeElement!, 'e', { ctrlKey: true });
    expect(editor.value).toBe('');
    keyDown(document.activeElement!, 'Escape');
    expect(close).toHaveBeenCalledTimes(1);
    view.unmount();
    expect(document.activeElement).toBe(editor);
  });

  it('drops a key that reaches the page behind it, and takes the focus back from the page', () => {
    const view = mount(
      <DialogFrame title="Question" onClose={vi.fn()}>
        <input data-testid="field" />
      </DialogFrame>,
    );
    const field = view.container.querySelector<HTMLInputElement>('[data-testid=field]')!;
    field.focus();
    // The page moves the focus behind the dialog (a mode switch focusing its editor).
    act(() => editor.focus());
    expect(document.activeElement).toBe(field);
    // A key that arrives there all the same does nothing behind it.
    const typed = new KeyboardEvent('keydown', { key: 'Z', bubbles: true, cancelable: true });
    act(() => void editor.dispatchEvent(typed));
    expect(typed.defaultPrevented).toBe(true);
    expect(pageKeys).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(field);
    view.unmount();
  });

  it.each([
    ['disabled while its form is busy', 'disable'],
    ['replaced by a new rendering', 'replace'],
  ])('gives the focus back into the dialog when its focused control is %s', async (_case, how) => {
    function Busy() {
      const [busy, setBusy] = useState(false);
      return (
        <DialogFrame title="Git" onClose={vi.fn()}>
          {how === 'replace' && busy ? <p>working</p> : <input data-testid="commit" disabled={busy} onKeyDown={() => setBusy(true)} />}
        </DialogFrame>
      );
    }
    const view = mount(<Busy />);
    const field = view.container.querySelector<HTMLInputElement>('[data-testid=commit]')!;
    field.focus();
    keyDown(field, 'Enter');
    // jsdom keeps the focus on a disabled field; a browser drops it to the page.
    if (how === 'disable') act(() => field.blur());
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(inDialog(view)).toBe(true);
    view.unmount();
  });

  it('opened from a field that is gone when it closes, it gives the focus to the document, not the page body', async () => {
    const home = vi.fn(() => editor.focus());
    setLostFocusHome(home);
    const field = document.createElement('input');
    document.body.appendChild(field);
    field.focus();
    const close = vi.fn();
    const view = mount(<DialogFrame title="Export" onClose={close}><button type="button">OK</button></DialogFrame>);
    expect(inDialog(view)).toBe(true);
    // The field's edit ended while the dialog was up (a rename takes its name on losing the focus).
    field.remove();
    view.unmount();
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(home).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(editor);
    setLostFocusHome(() => {});
  });

  it('opened from a menu item, it gives the focus back to where the menu was opened from', () => {
    function Opener() {
      const [menu, setMenu] = useState(false);
      const [dialog, setDialog] = useState(false);
      return (
        <>
          <button type="button" data-testid="row" onClick={() => setMenu(true)}>
            row
          </button>
          {menu && <Menu onChoose={() => { setMenu(false); setDialog(true); }} onClose={() => setMenu(false)} />}
          {dialog && (
            <DialogFrame title="New File" onClose={() => setDialog(false)}>
              <input autoFocus />
            </DialogFrame>
          )}
        </>
      );
    }
    function Menu({ onChoose, onClose }: { onChoose: () => void; onClose: () => void }) {
      const box = useRef<HTMLDivElement>(null);
      useDismiss(box, onClose);
      return (
        <div ref={box} role="menu">
          <button type="button" role="menuitem" autoFocus onClick={onChoose}>
            New File
          </button>
        </div>
      );
    }
    const view = mount(<Opener />);
    const row = view.container.querySelector<HTMLButtonElement>('[data-testid=row]')!;
    row.focus();
    act(() => row.click());
    act(() => (document.activeElement as HTMLElement).click());
    expect(document.activeElement?.tagName).toBe('INPUT');
    keyDown(document.activeElement!, 'Escape');
    expect(document.activeElement).toBe(row);
    view.unmount();
  });

  it('a dialog over a dialog: only the top one takes Tab and Escape, and the focus goes back into the one below', () => {
    const closed: string[] = [];
    function Nested() {
      const [inner, setInner] = useState(false);
      return (
        <DialogFrame title="Outer" onClose={() => closed.push('outer')}>
          <button type="button" data-testid="open-inner" onClick={() => setInner(true)}>
            more
          </button>
          {inner && (
            <DialogFrame
              title="Inner"
              onClose={() => {
                closed.push('inner');
                setInner(false);
              }}
            >
              <input data-testid="inner-field" />
            </DialogFrame>
          )}
        </DialogFrame>
      );
    }
    const view = mount(<Nested />);
    const opener = view.container.querySelector<HTMLButtonElement>('[data-testid=open-inner]')!;
    opener.focus();
    act(() => opener.click());
    const inner = () => view.container.querySelectorAll('[role=dialog]')[1];
    for (let i = 0; i < 5; i++) keyDown(document.activeElement!, 'Tab');
    expect(inner().contains(document.activeElement)).toBe(true);
    // Back in the outer dialog by script: the inner one takes it back.
    act(() => opener.focus());
    expect(inner().contains(document.activeElement)).toBe(true);
    keyDown(document.activeElement!, 'Escape');
    expect(closed).toEqual(['inner']);
    expect(document.activeElement).toBe(opener);
    keyDown(opener, 'Escape');
    expect(closed).toEqual(['inner', 'outer']);
    view.unmount();
  });
});

describe('rows that say they are buttons', () => {
  it('a chat in the history opens by Enter and by Space as by a click, and its delete button keeps its own keys', () => {
    const session = { id: 's1', title: 'Earlier chat', timestamp: 1, messages: [] };
    const onOpen = vi.fn();
    const onDelete = vi.fn();
    for (const key of ['Enter', ' ']) {
      const close = vi.fn();
      const view = mount(<HistoryDialog sessions={[session] as never} onOpen={onOpen} onDelete={onDelete} onClose={close} />);
      const row = document.querySelector<HTMLElement>('.ai-history-row')!;
      keyDown(row.querySelector('.ai-history-delete')!, key);
      expect(onOpen).not.toHaveBeenCalled();
      keyDown(row, key);
      expect(onOpen).toHaveBeenCalledWith(session);
      expect(close).toHaveBeenCalledTimes(1);
      onOpen.mockClear();
      view.unmount();
    }
  });
});

describe('the window while a dialog is shown', () => {
  afterEach(() => {
    delete window.webkit;
    delete window.__VELSOR__;
  });

  it('is told, and the menu actions that still arrive are not carried out', async () => {
    const sent: unknown[] = [];
    window.__VELSOR__ = { backend: 'window', token: 'run-token' };
    window.webkit = { messageHandlers: { keyFocus: { postMessage: (value) => sent.push(value) } } };
    installKeyFocusReport();
    const actions: string[] = [];
    const stop = await onMenuAction((id) => actions.push(id));
    const menu = (id: string) => deliverBatch(JSON.stringify([['menu-action', id, null, 0]]), '');

    menu('toggle_edit');
    const view = mount(<AboutDialog onClose={vi.fn()} />);
    menu('toggle_edit');
    menu('settings');
    view.unmount();
    menu('find');
    stop();
    expect(actions).toEqual(['toggle_edit', 'find']);
    expect(sent.map((message) => (message as { modal: boolean }).modal)).toEqual([false, true, false]);
  });

  it('closes an open menu before a menu action acts, and holds the action while a veil or dialog is over it', async () => {
    window.__VELSOR__ = { backend: 'window', token: 'run-token' };
    const actions: string[] = [];
    const stop = await onMenuAction((id) => actions.push(id));
    const menu = (id: string) => act(() => void deliverBatch(JSON.stringify([['menu-action', id, null, 0]]), ''));
    function Menu() {
      const [open, setOpen] = useState(true);
      const box = useRef<HTMLDivElement>(null);
      useDismiss(box, () => setOpen(false), open);
      return open ? <div ref={box} role="menu" /> : null;
    }
    const view = mount(<Menu />);
    menu('toggle_edit');
    expect(document.querySelector('[role=menu]')).toBeNull();
    const dialog = mount(<AboutDialog onClose={vi.fn()} />);
    menu('dev_mode');
    dialog.unmount();
    view.unmount();
    stop();
    expect(actions).toEqual(['toggle_edit']);
  });
});
