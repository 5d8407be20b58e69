// The terminal's colour schemes. "default" follows the application theme.
import type { ITheme } from '@xterm/xterm';
import { readStored } from '../shell/storage';

export type SchemeId = 'default' | 'solarized-dark' | 'nord' | 'catppuccin' | 'rose-pine';

export const SCHEME_STORAGE_KEY = 'velsor-terminal-scheme';

const LIGHT: ITheme = {
  background: '#f8f8f7',
  foreground: '#1c1917',
  cursor: '#1c1917',
  selectionBackground: 'rgba(37,99,235,0.15)',
  black: '#1c1917',
  red: '#dc2626',
  green: '#16a34a',
  yellow: '#ca8a04',
  blue: '#2563eb',
  magenta: '#9333ea',
  cyan: '#0891b2',
  white: '#e7e5e4',
  brightBlack: '#78716c',
  brightRed: '#ef4444',
  brightGreen: '#22c55e',
  brightYellow: '#eab308',
  brightBlue: '#3b82f6',
  brightMagenta: '#a855f7',
  brightCyan: '#06b6d4',
  brightWhite: '#fafaf9',
};

const DARK: ITheme = {
  background: '#1a1918',
  foreground: '#e7e5e4',
  cursor: '#e7e5e4',
  selectionBackground: 'rgba(96,165,250,0.3)',
  black: '#1c1917',
  red: '#f87171',
  green: '#4ade80',
  yellow: '#facc15',
  blue: '#60a5fa',
  magenta: '#c084fc',
  cyan: '#22d3ee',
  white: '#e7e5e4',
  brightBlack: '#78716c',
  brightRed: '#fca5a5',
  brightGreen: '#86efac',
  brightYellow: '#fde047',
  brightBlue: '#93bbfd',
  brightMagenta: '#d8b4fe',
  brightCyan: '#67e8f9',
  brightWhite: '#fafaf9',
};

const NAMED: Record<Exclude<SchemeId, 'default'>, ITheme> = {
  'solarized-dark': {
    background: '#002b36',
    foreground: '#839496',
    cursor: '#93a1a1',
    selectionBackground: 'rgba(7,54,66,0.99)',
    black: '#073642',
    red: '#dc322f',
    green: '#859900',
    yellow: '#b58900',
    blue: '#268bd2',
    magenta: '#d33682',
    cyan: '#2aa198',
    white: '#eee8d5',
    brightBlack: '#586e75',
    brightRed: '#cb4b16',
    brightGreen: '#586e75',
    brightYellow: '#657b83',
    brightBlue: '#839496',
    brightMagenta: '#6c71c4',
    brightCyan: '#93a1a1',
    brightWhite: '#fdf6e3',
  },
  nord: {
    background: '#2e3440',
    foreground: '#d8dee9',
    cursor: '#d8dee9',
    selectionBackground: 'rgba(67,76,94,0.8)',
    black: '#3b4252',
    red: '#bf616a',
    green: '#a3be8c',
    yellow: '#ebcb8b',
    blue: '#81a1c1',
    magenta: '#b48ead',
    cyan: '#88c0d0',
    white: '#e5e9f0',
    brightBlack: '#4c566a',
    brightRed: '#bf616a',
    brightGreen: '#a3be8c',
    brightYellow: '#ebcb8b',
    brightBlue: '#81a1c1',
    brightMagenta: '#b48ead',
    brightCyan: '#8fbcbb',
    brightWhite: '#eceff4',
  },
  catppuccin: {
    background: '#1e1e2e',
    foreground: '#cdd6f4',
    cursor: '#f5e0dc',
    selectionBackground: 'rgba(88,91,112,0.6)',
    black: '#45475a',
    red: '#f38ba8',
    green: '#a6e3a1',
    yellow: '#f9e2af',
    blue: '#89b4fa',
    magenta: '#f5c2e7',
    cyan: '#94e2d5',
    white: '#bac2de',
    brightBlack: '#585b70',
    brightRed: '#f38ba8',
    brightGreen: '#a6e3a1',
    brightYellow: '#f9e2af',
    brightBlue: '#89b4fa',
    brightMagenta: '#f5c2e7',
    brightCyan: '#94e2d5',
    brightWhite: '#a6adc8',
  },
  'rose-pine': {
    background: '#191724',
    foreground: '#e0def4',
    cursor: '#524f67',
    selectionBackground: 'rgba(64,61,82,0.8)',
    black: '#26233a',
    red: '#eb6f92',
    green: '#31748f',
    yellow: '#f6c177',
    blue: '#9ccfd8',
    magenta: '#c4a7e7',
    cyan: '#ebbcba',
    white: '#e0def4',
    brightBlack: '#6e6a86',
    brightRed: '#eb6f92',
    brightGreen: '#31748f',
    brightYellow: '#f6c177',
    brightBlue: '#9ccfd8',
    brightMagenta: '#c4a7e7',
    brightCyan: '#ebbcba',
    brightWhite: '#e0def4',
  },
};

export const SCHEMES: { id: SchemeId; name: string }[] = [
  { id: 'default', name: 'Default' },
  { id: 'solarized-dark', name: 'Solarized Dark' },
  { id: 'nord', name: 'Nord' },
  { id: 'catppuccin', name: 'Catppuccin' },
  { id: 'rose-pine', name: 'Rosé Pine' },
];

function documentIsDark(): boolean {
  return typeof document !== 'undefined' && document.documentElement.getAttribute('data-theme') === 'dark';
}

/** The colours of a scheme; an unknown id gets the dark set. */
export function schemeTheme(id: string, dark = documentIsDark()): ITheme {
  if (id === 'default') return dark ? DARK : LIGHT;
  return NAMED[id as keyof typeof NAMED] ?? DARK;
}

/** The swatch shown in the menu: the application background for the default. */
export function schemeSwatch(id: SchemeId): string {
  return id === 'default' ? 'var(--bg, #ffffff)' : (NAMED[id].background as string);
}

export function storedScheme(): string {
  return readStored(SCHEME_STORAGE_KEY) || 'default';
}
