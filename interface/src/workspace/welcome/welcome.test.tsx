import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';
import { renderMarkdownComplete } from '../render';
import { welcomeDocument } from './welcomeDocument';
import { WelcomeScreen } from './WelcomeScreen';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('welcome document', () => {
  it('renders its shortcut table and highlighted code with the platform modifier', async () => {
    const host = document.createElement('div');
    host.innerHTML = await renderMarkdownComplete(welcomeDocument('⌘', '⇧'));
    expect(host.querySelector('h1')?.textContent).toBe('Welcome to Velsor');
    const rows = [...host.querySelectorAll('tbody tr')].map((row) => [...row.querySelectorAll('td')].map((cell) => cell.textContent).join(' '));
    expect(rows).toEqual(['⌘O Open file', '⌘E Toggle edit/read', '⌘S Save', '⌘⇧E Quick export PDF', 'Esc Exit editing']);
    expect(host.querySelector('pre.hljs [class^="hljs-"]')).not.toBeNull();
    expect(host.querySelector('pre code')?.textContent?.trimEnd().split('\n')).toHaveLength(4);
  });
});

describe('welcome screen', () => {
  it('names recent folders by their last component and opens them', () => {
    const host = document.createElement('div');
    const onOpenDir = vi.fn();
    const root = createRoot(host);
    act(() => root.render(<WelcomeScreen recentDirs={['C:\\work\\notes', '/home/ann/blog/']} onOpenDir={onOpenDir} onOpen={vi.fn()} />));
    const names = [...host.querySelectorAll('.welcome-recent-name')].map((node) => node.textContent);
    expect(names).toEqual(['notes', 'blog']);
    act(() => host.querySelector<HTMLButtonElement>('.welcome-recent-item')!.click());
    expect(onOpenDir).toHaveBeenCalledWith('C:\\work\\notes');
    act(() => root.render(<WelcomeScreen recentDirs={[]} onOpenDir={onOpenDir} onOpen={vi.fn()} />));
    expect(host.textContent).toContain('welcome.emptyHint');
    act(() => root.unmount());
  });
});
