import { act, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Handler = (payload: unknown) => void;
const native = vi.hoisted(() => {
  const handlers = new Map<string, Handler>();
  return {
    handlers,
    shellConfirmResponse: vi.fn(),
    onShellConfirm: (handler: Handler) => {
      handlers.set('shell-confirm', handler);
      return Promise.resolve(() => handlers.delete('shell-confirm'));
    },
  };
});
vi.mock('../../shell/commands', () => native);

import { mount as mountNode, type Mounted } from '../../ui/testRender';
import { commandPieces, ShellConfirmDialog, type Piece } from './ShellConfirmDialog';

const ask = (payload: unknown) => act(() => native.handlers.get('shell-confirm')!(payload));

const mounted: Mounted[] = [];
const mount = (node: ReactNode) => mounted.push(mountNode(node));

beforeEach(() => native.shellConfirmResponse.mockReset().mockResolvedValue(null));
afterEach(() => mounted.splice(0).forEach((m) => m.unmount()));

// The pieces written out: a line's end as "↵" and its line feed, a counted run in «».
const written = (pieces: Piece[]) =>
  pieces
    .map((p) => {
      switch (p.kind) {
        case 'break':
          return '↵\n';
        case 'blankLines':
          return `«${p.count} blank lines»`;
        case 'spaces':
          return `«${p.count} spaces»`;
        default:
          return p.text;
      }
    })
    .join('');

describe('what the confirmation shows', () => {
  it.each([
    ['a right-to-left override', '# \u202E~ R- 777 domhc ;', '# \\u202E~ R- 777 domhc ;'],
    ['isolates and marks', 'a\u2066b\u2069c\u200Fd\u061C', 'a\\u2066b\\u2069c\\u200Fd\\u061C'],
    ['C0 and C1 controls but line feed and tab', 'ls\r\x1b[2K\x00\x85\tx\ny', 'ls\\u000D\\u001B[2K\\u0000\\u0085\tx↵\ny'],
    ['zero-width and separators', 'r\u200Bm\uFEFF\u2028', 'r\\u200Bm\\uFEFF\\u2028'],
    ['plain text and CJK unchanged', 'echo 你好 > "a b.txt"', 'echo 你好 > "a b.txt"'],
    ['a final line feed ends the line', 'ls\n', 'ls↵\n'],
    ['one blank line is shown as it is', 'ls\n \nrm x', 'ls↵\n ↵\nrm x'],
    ['a second command after dozens of line feeds', `ls${'\n'.repeat(41)}rm -rf ~`, 'ls↵\n«40 blank lines»\nrm -rf ~'],
    ['lines of spaces and tabs count as blank', 'ls\n  \n\t\n\nrm', 'ls↵\n«3 blank lines»\nrm'],
    ['blank lines at the end', 'ls\n\n\n', 'ls↵\n«2 blank lines»'],
    ['a long run of spaces inside a line', `echo hi${' '.repeat(300)}; rm -rf ~`, 'echo hi«300 spaces»; rm -rf ~'],
    ['indentation of code is kept', `if x:\n${' '.repeat(12)}y`, `if x:↵\n${' '.repeat(12)}y`],
    ['both at once', `ls${'\n'.repeat(120)}${' \u3000\t'.repeat(100)}; rm -rf ~`, 'ls↵\n«119 blank lines»\n«300 spaces»; rm -rf ~'],
  ])('%s', (_label, command, shown) => {
    expect(written(commandPieces(command))).toBe(shown);
  });

  it('draws the pieces: escapes, line ends and counted runs marked', () => {
    mount(<ShellConfirmDialog />);
    ask({ command: `a\u202Eb\n${' '.repeat(20)}c${'\n'.repeat(30)}rm -rf ~`, id: 'q1' });
    const block = document.querySelector('[data-testid="shell-confirm-text"]')!;
    expect(block.textContent).toBe('a\\u202Eb↵\nshellConfirm.spacesc↵\nshellConfirm.blankLines\nrm -rf ~');
    expect([...block.querySelectorAll('span')].map((span) => span.className)).toEqual([
      'shell-confirm-escape',
      'shell-confirm-mark',
      'shell-confirm-gap',
      'shell-confirm-mark',
      'shell-confirm-gap',
    ]);
  });

  it('says while more text lies below, until the block is scrolled to its end', () => {
    // jsdom lays nothing out: the block is given the measures of a long command.
    let scrolled = 0;
    const isBlock = (element: HTMLElement) => element.dataset.testid === 'shell-confirm-text';
    vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return isBlock(this) ? 1000 : 0;
    });
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return isBlock(this) ? 200 : 0;
    });
    vi.spyOn(Element.prototype, 'scrollTop', 'get').mockImplementation(() => scrolled);
    try {
      mount(<ShellConfirmDialog />);
      ask({ command: `ls${'\n'.repeat(200)}; rm -rf ~`, id: 'q1' });
      const more = () => document.querySelector('[data-testid="shell-confirm-more"]')?.textContent;
      expect(more()).toBe('shellConfirm.moreBelow');
      const block = document.querySelector('[data-testid="shell-confirm-text"]')!;
      scrolled = 800;
      act(() => void block.dispatchEvent(new Event('scroll')));
      expect(more()).toBeUndefined();
      expect(block.querySelector('button')).toBeNull();
      expect((block as HTMLElement).style.overflow).toBe('auto');
      const panel = document.querySelector<HTMLElement>('[data-testid="shell-confirm"]')!;
      expect([panel.style.overflowY, panel.style.flexDirection]).toEqual(['hidden', 'column']);
    } finally {
      vi.restoreAllMocks();
    }
  });

  it.each([
    ['python', "print('hi')", 'shellConfirm.pythonTitle', 'shellConfirm.pythonMessage'],
    ['secret', 'read_file ci/token.txt\n# ci/token.txt line 2 holds what looks like an access token (GitHub).', 'shellConfirm.secretTitle', 'shellConfirm.secretMessage'],
  ])('words a %s question as what it is and answers it like a command', (kind, command, title, message) => {
    mount(<ShellConfirmDialog />);
    ask({ command, id: 'p1', kind });
    expect(document.querySelector('h2')!.textContent).toBe(title);
    expect(document.body.textContent).toContain(message);
    const allow = Array.from(document.querySelectorAll('button')).find((b) => b.textContent === 'shellConfirm.allow')!;
    act(() => allow.click());
    expect(native.shellConfirmResponse.mock.calls).toStrictEqual([[true, 'p1']]);
  });

  it('leaves the chat field its typing, answers no key typed as it appears, Tab reaches Deny first, Escape denies', () => {
    const field = document.createElement('textarea');
    document.body.appendChild(field);
    field.focus();
    const pageKeys = vi.fn();
    document.addEventListener('keydown', pageKeys);
    try {
      mount(<ShellConfirmDialog />);
      ask({ command: 'rm -rf build', id: 'c1' });
      const buttons = Array.from(document.querySelectorAll<HTMLButtonElement>('[data-testid="shell-confirm"] button'));
      const [close, deny, allow] = buttons;
      expect(deny.textContent).toBe('shellConfirm.deny');
      const press = (key: string, init: KeyboardEventInit = {}) => {
        const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
        act(() => {
          document.activeElement!.dispatchEvent(event);
        });
        return event;
      };
      // Typing meant for the chat field stays there; Enter sends nothing to the question.
      for (const key of ['y', ' ', 'Enter']) expect(press(key).defaultPrevented).toBe(false);
      expect(document.activeElement).toBe(field);
      expect(native.shellConfirmResponse).not.toHaveBeenCalled();
      expect(press('Enter', { ctrlKey: true }).defaultPrevented).toBe(true);
      press('Tab');
      expect(document.activeElement).toBe(deny);
      act(() => allow.focus());
      press('Tab');
      expect(document.activeElement).toBe(close);
      press('Tab', { shiftKey: true });
      expect(document.activeElement).toBe(allow);
      press('Escape');
      expect(native.shellConfirmResponse.mock.calls).toStrictEqual([[false, 'c1']]);
      expect(document.querySelector('[data-testid="shell-confirm"]')).toBeNull();
    } finally {
      document.removeEventListener('keydown', pageKeys);
      field.remove();
    }
  });
});
