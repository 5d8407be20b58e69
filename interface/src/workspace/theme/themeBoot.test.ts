import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, expect, test } from 'vitest';
import { THEMES, THEME_STORAGE_KEY, applyTheme } from './themes';

// The script index.html runs before the interface's own, so the frame painted
// first has the stored theme's colours; it must give what applyTheme gives.
const boot = readFileSync(resolve(__dirname, '../../../public/themeBoot.js'), 'utf8');

afterEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
});

test.each([...THEMES.map((theme) => theme.id), null, 'no-such-theme'])('the stored theme %s paints the frame as the interface does', async (stored) => {
  if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
  new Function(boot)();
  const painted = document.documentElement.getAttribute('data-theme') ?? '';
  document.documentElement.removeAttribute('data-theme');
  if (stored !== null && THEMES.some((theme) => theme.id === stored)) await applyTheme(stored as (typeof THEMES)[number]['id'], 'page-only');
  expect(painted).toBe(document.documentElement.getAttribute('data-theme') ?? '');
});
