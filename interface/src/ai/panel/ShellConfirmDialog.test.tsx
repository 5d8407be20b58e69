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
import { ShellConfirmDialog, visiblePieces } from './ShellConfirmDialog';

const ask = (payload: unknown) => act(() => native.handlers.get('shell-confirm')!(payload));
const shownText = () => document.querySelector('[data-testid="shell-confirm-text"]')!.textContent;

const mounted: Mounted[] = [];
const mount = (node: ReactNode) => mounted.push(mountNode(node));

beforeEach(() => native.shellConfirmResponse.mockReset().mockResolvedValue(null));
afterEach(() => mounted.splice(0).forEach((m) => m.unmount()));

describe('what the confirmation shows', () => {
  it.each([
    ['a right-to-left override', '# \u202E~ R- 777 domhc ;', '# \\u202E~ R- 777 domhc ;'],
    ['isolates and marks', 'a\u2066b\u2069c\u200Fd\u061C', 'a\\u2066b\\u2069c\\u200Fd\\u061C'],
    ['C0 and C1 controls but line feed and tab', 'ls\r\x1b[2K\x00\x85\tx\ny', 'ls\\u000D\\u001B[2K\\u0000\\u0085\tx\ny'],
    ['zero-width and separators', 'r\u200Bm\uFEFF\u2028', 'r\\u200Bm\\uFEFF\\u2028'],
    ['plain text and CJK unchanged', 'echo 你好 > "a b.txt"', 'echo 你好 > "a b.txt"'],
  ])('%s', (_label, command, shown) => {
    mount(<ShellConfirmDialog />);
    ask({ command, id: 'q1' });
    expect(shownText()).toBe(shown);
    const escaped = visiblePieces(command).filter((p) => p.escaped).length;
    expect(document.querySelectorAll('.shell-confirm-escape').length).toBe(escaped);
  });

  it('keeps a long command in its own scrolled block with the buttons outside it', () => {
    mount(<ShellConfirmDialog />);
    const command = `ls${'\n'.repeat(200)}${' '.repeat(500)}; rm -rf ~`;
    ask({ command, id: 'q1' });
    const block = document.querySelector<HTMLElement>('[data-testid="shell-confirm-text"]')!;
    expect(block.textContent).toBe(command);
    expect(block.style.overflow).toBe('auto');
    expect(block.querySelector('button')).toBeNull();
    const panel = document.querySelector<HTMLElement>('[data-testid="shell-confirm"]')!;
    expect(panel.style.overflowY).toBe('hidden');
    expect(panel.style.flexDirection).toBe('column');
  });

  it('words a Python run as code and answers it like a command', () => {
    mount(<ShellConfirmDialog />);
    ask({ command: "print('hi')", id: 'p1', kind: 'python' });
    expect(document.querySelector('h2')!.textContent).toBe('shellConfirm.pythonTitle');
    expect(document.body.textContent).toContain('shellConfirm.pythonMessage');
    const allow = Array.from(document.querySelectorAll('button')).find((b) => b.textContent === 'shellConfirm.allow')!;
    act(() => allow.click());
    expect(native.shellConfirmResponse.mock.calls).toStrictEqual([[true, 'p1']]);
  });
});
