// The terminal panel's tabs and panes as plain data, and the rules that change them.
import type { EnvVar, TerminalProvider } from '../shell/types';

export const MAX_TABS = 5;
export const MAX_PANES = 4;
export const HEIGHT_STORAGE_KEY = 'velsor-terminal-height';
export const DEFAULT_HEIGHT = 200;
export const MIN_HEIGHT = 100;

export interface TerminalTab {
  id: string;
  cwd: string;
  providerName?: string;
  envVars?: EnvVar[];
  schemeId: string;
  panes: string[];
}

/** A random UUID, or a random base-36 number where the crypto service is missing. */
export function newId(): string {
  const c = typeof crypto !== 'undefined' ? crypto : undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return Math.random().toString(36).slice(2);
}

export function makeTab(cwd: string, schemeId: string, provider?: TerminalProvider): TerminalTab {
  return {
    id: newId(),
    cwd,
    providerName: provider?.name,
    envVars: provider ? provider.envVars.map((v) => ({ ...v })) : undefined,
    schemeId,
    panes: [newId()],
  };
}

/** The tab list after closing tab `index`, and the active index that follows. */
export function closeTab(tabs: TerminalTab[], index: number, active: number): { tabs: TerminalTab[]; active: number } {
  if (tabs.length <= 1) return { tabs, active };
  const next = tabs.filter((_, i) => i !== index);
  return { tabs: next, active: Math.min(active, next.length - 1) };
}

export function addPane(tab: TerminalTab): TerminalTab {
  return tab.panes.length >= MAX_PANES ? tab : { ...tab, panes: [...tab.panes, newId()] };
}

export function closePane(tab: TerminalTab, paneId: string): TerminalTab {
  return tab.panes.length <= 1 ? tab : { ...tab, panes: tab.panes.filter((p) => p !== paneId) };
}

/** The last folder name of a path (backslashes read as "/"), or "Terminal". */
export function folderLabel(cwd: string): string {
  const parts = cwd.replace(/\\/g, '/').split('/').filter(Boolean);
  return parts[parts.length - 1] || 'Terminal';
}

export function tabLabel(tab: TerminalTab): string {
  const base = folderLabel(tab.cwd);
  return tab.providerName ? `${base} (${tab.providerName})` : base;
}

/** A pane alone in its row (the only one, or the third of three) spans both columns. */
export function paneSpansRow(index: number, count: number): boolean {
  return count === 1 || (count === 3 && index === 2);
}

export function parseStoredHeight(value: string | null): number {
  if (value === null) return DEFAULT_HEIGHT;
  const n = parseInt(value, 10);
  return Number.isNaN(n) ? DEFAULT_HEIGHT : Math.max(MIN_HEIGHT, n);
}

export function dragHeight(startHeight: number, startY: number, y: number, windowHeight: number): number {
  return Math.min(Math.max(MIN_HEIGHT, startHeight - (y - startY)), windowHeight * 0.6);
}

function isEnvVar(value: unknown): value is EnvVar {
  const v = value as EnvVar;
  return typeof v === 'object' && v !== null && typeof v.key === 'string' && typeof v.value === 'string';
}

// The note of a value the native side could not read back travels with the
// row, so that a save keeps its stored entry and a shell refuses to start without it.
function envVarOf(v: EnvVar): EnvVar {
  const unreadable = (v as { unreadable?: unknown }).unreadable;
  return typeof unreadable === 'string' ? { key: v.key, value: v.value, unreadable } : { key: v.key, value: v.value };
}

/** The stored provider list; entries of another shape are left out. */
export function providersFromSettings(settings: unknown): TerminalProvider[] {
  const list = (settings as { terminal_providers?: unknown } | null)?.terminal_providers;
  if (!Array.isArray(list)) return [];
  return list.flatMap((p) => {
    if (typeof p !== 'object' || p === null) return [];
    const r = p as Record<string, unknown>;
    if (typeof r.id !== 'string' || typeof r.name !== 'string') return [];
    const envVars = Array.isArray(r.envVars) ? r.envVars.filter(isEnvVar).map(envVarOf) : [];
    return [{ id: r.id, name: r.name, envVars, isDefault: r.isDefault === true }];
  });
}
