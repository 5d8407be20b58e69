import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';

const install = vi.fn(async () => {});
vi.mock('../shell/platform', async (original) => ({
  ...(await original<typeof import('../shell/platform')>()),
  checkForUpdate: vi.fn(async () => ({ version: '2.7.1', currentVersion: '2.7.0', downloadAndInstall: install })),
  relaunch: vi.fn(async () => {}),
}));

import { UpdateQuestion } from './UpdateQuestion';
import { keyDown, mount } from './testRender';

describe('the update offer', () => {
  it('comes up over the editor without taking its typing; Tab turns to Later, and Update Now installs', async () => {
    const editor = document.createElement('textarea');
    document.body.appendChild(editor);
    editor.focus();
    const view = mount(<UpdateQuestion />);
    await vi.waitFor(() => expect(document.querySelector('[data-testid=update-question]')).not.toBeNull());
    await act(async () => {});
    expect(document.activeElement).toBe(editor);
    for (const key of [' ', 'Enter', 'y']) {
      const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      act(() => void editor.dispatchEvent(event));
      expect(event.defaultPrevented).toBe(false);
    }
    expect(install).not.toHaveBeenCalled();
    keyDown(editor, 'Tab');
    expect(document.activeElement?.textContent).toBe('update.later');
    const buttons = [...document.querySelectorAll<HTMLButtonElement>('[data-testid=update-question] button')];
    act(() => buttons.find((button) => button.textContent === 'update.install')!.click());
    await vi.waitFor(() => expect(install).toHaveBeenCalledTimes(1));
    expect(document.querySelector('[data-testid=update-question]')).toBeNull();
    view.unmount();
    editor.remove();
  });
});
