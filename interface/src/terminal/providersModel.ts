// The providers editor's rules as plain functions.
import type { EnvPair, EnvVar, ShellFunction, TerminalProvider } from '../shell/types';

/** The current time in milliseconds in base 36, with `random` extra base-36 characters. */
export function providerId(random = 0): string {
  let id = Date.now().toString(36);
  for (let i = 0; i < random; i++) id += Math.floor(Math.random() * 36).toString(36);
  return id;
}

/** The list after saving `record`: appended when new (id empty), else replacing its namesake by id. */
export function saveProvider(list: TerminalProvider[], record: TerminalProvider): TerminalProvider[] {
  const saved = record.id ? record : { ...record, id: providerId() };
  const next = record.id && list.some((p) => p.id === record.id) ? list.map((p) => (p.id === saved.id ? saved : p)) : [...list, saved];
  return saved.isDefault ? next.map((p) => (p.id === saved.id ? p : { ...p, isDefault: false })) : next;
}

/** The record the form confirms: the trimmed name and the rows with a key. */
export function formRecord(id: string, name: string, rows: EnvVar[], isDefault: boolean): TerminalProvider | null {
  if (!name.trim()) return null;
  return { id, name: name.trim(), envVars: rows.filter((r) => r.key.trim() !== '').map((r) => ({ ...r })), isDefault };
}

/** Rows after picking a pair: same key replaced, else the first blank row filled, else appended. */
export function pickPair(rows: EnvVar[], [key, value]: EnvPair): EnvVar[] {
  const same = rows.findIndex((r) => r.key === key);
  if (same >= 0) return rows.map((r, i) => (i === same ? { key, value } : r));
  const blank = rows.findIndex((r) => r.key.trim() === '');
  if (blank >= 0) return rows.map((r, i) => (i === blank ? { key, value } : r));
  return [...rows, { key, value }];
}

export function filterPairs(pairs: EnvPair[], filter: string): EnvPair[] {
  const f = filter.toLowerCase();
  return (f ? pairs.filter(([name]) => name.toLowerCase().includes(f)) : pairs).slice(0, 50);
}

export function shortValue(value: string): string {
  return value.length > 40 ? `${value.slice(0, 40)}…` : value;
}

/** Shell functions whose name no provider has yet. */
export function importCandidates(functions: ShellFunction[], list: TerminalProvider[]): ShellFunction[] {
  const names = new Set(list.map((p) => p.name));
  return functions.filter((f) => !names.has(f.name));
}

export function importedProvider(fn: ShellFunction): TerminalProvider {
  return { id: providerId(3), name: fn.name, envVars: fn.env_vars.map(([key, value]) => ({ key, value })), isDefault: false };
}
