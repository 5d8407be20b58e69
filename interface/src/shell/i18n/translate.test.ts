import { describe, expect, it } from 'vitest';
import { stringTable } from './strings';
import { shortcutPrefix, shortcutWord } from './shortcuts';
import { translate, translateCount } from './translate';

describe('translate', () => {
  it.each([
    ['en', 'toolbar.exportAs', { fmt: 'PDF' }, 'Export as PDF'],
    ['zh', 'toolbar.exportAs', { fmt: 'PDF' }, '导出为 PDF'],
    ['en', 'ctx.changes', { count: 3 }, '3 changes'],
    ['zh', 'ctx.changes', { count: 3 }, '3 项变更'],
    ['en', 'update.available', { version: '2.7.1' }, 'New version v2.7.1 available. Update now?'],
    ['zh', 'update.available', { version: '2.7.1' }, '发现新版本 v2.7.1，是否立即更新？'],
    ['en', 'mdToolbar.tableSize', { rows: 2, cols: 4 }, '4 × 2 table'],
    ['en', 'toast.largeFile', undefined, 'This file is large ({size}MB) and may be slow to open. Continue?'],
    ['en', 'settings.snapshotCount', { count: 5 }, '5 snapshots, {size}'],
    ['en', 'toast.saved', { name: 'a.md' }, 'Saved'],
    ['zh', 'toast.saved', undefined, '已保存'],
    ['en', 'no.such.key', { n: 1 }, 'no.such.key'],
    ['zh', 'no.such.key', undefined, 'no.such.key'],
    // Inherited object members are not table entries.
    ['en', 'constructor', undefined, 'constructor'],
    ['en', 'toString', undefined, 'toString'],
    // A value is inserted literally, "$" sequences included.
    ['en', 'toast.created', { name: "a$&b$'.md" }, "Created: a$&b$'.md"],
    ['en', 'timeline.more', { count: 0 }, '+0 more'],
  ] as const)('%s %s %j → %s', (lang, key, values, expected) => {
    expect(translate(lang, key, values)).toBe(expected);
  });

  it('fills only the first occurrence of a marker', () => {
    // No table text repeats a marker; a missing key's text is the key itself,
    // which lets a key with a repeated marker show the rule.
    expect(translate('en', '{n}{n}', { n: 1 })).toBe('1{n}');
  });

  it('embeds the shortcut labels in the four shortcut texts', () => {
    expect(translate('en', 'toolbar.open')).toBe(`Open (${shortcutPrefix}O)`);
    expect(translate('zh', 'toolbar.devMode')).toBe(`开发者模式 (${shortcutPrefix}D)`);
    expect(translate('en', 'sidebar.empty')).toBe(`Drop files or press ${shortcutWord}+O`);
    expect(translate('zh', 'welcome.quickOpen')).toBe(`或按 <kbd>${shortcutPrefix}O</kbd> 快速打开`);
  });
});

describe('translateCount', () => {
  it.each([
    ['en', 'timeline.snapshots', 1, '1 snapshot'],
    ['en', 'timeline.snapshots', 0, '0 snapshots'],
    ['en', 'timeline.snapshots', 2, '2 snapshots'],
    ['en', 'ai.historyMessages', 1, '1 message'],
    ['en', 'ai.historyMessages', 11, '11 messages'],
    ['en', 'ai.memories', 1, '1 memory'],
    ['en', 'ai.memories', 21, '21 memories'],
    ['en', 'ctx.changes', 1, '1 change'],
    ['en', 'settings.cleanupDone', 1, 'Cleaned up 1 snapshot'],
    ['zh', 'timeline.snapshots', 1, '1 个快照'],
    ['zh', 'ai.memories', 3, '3 条记忆'],
    // A text with no plural forms is the same for every count.
    ['en', 'timeline.more', 1, '+1 more'],
    ['en', 'no.such.key', 1, 'no.such.key'],
  ] as const)('%s %s %d → %s', (lang, key, count, expected) => {
    expect(translateCount(lang, key, count)).toBe(expected);
  });
});

describe('string table', () => {
  const allowed = new Set(['fmt', 'n', 'count', 'name', 'current', 'total', 'dir', 'skill', 'size', 'time', 'version', 'cols', 'rows', 'reason', 'encoding', 'copy', 'setting', 'dialog', 'section']);
  const markers = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

  it('gives every key two non-empty texts with the same known markers, each at most once', () => {
    const faults: string[] = [];
    for (const [key, entry] of Object.entries(stringTable)) {
      if (!entry.en || !entry.zh) faults.push(`${key}: empty text`);
      const en = markers(entry.en);
      const zh = markers(entry.zh);
      if (en.join() !== zh.join()) faults.push(`${key}: markers differ`);
      if (new Set(en).size !== en.length) faults.push(`${key}: repeated marker`);
      for (const name of en) if (!allowed.has(name)) faults.push(`${key}: unknown marker ${name}`);
      if (!/^[a-z][A-Za-z]*(\.[a-z][A-Za-z]*){1,2}$/.test(key)) faults.push(`${key}: malformed key`);
    }
    expect(faults).toEqual([]);
  });

  it('keeps each plural form beside its key, with the same markers', () => {
    const table: Record<string, { en: string; zh: string }> = stringTable;
    const faults = Object.keys(table)
      .filter((key) => /\.(zero|one|two|few|many)$/.test(key))
      .filter((form) => {
        const base = table[form.slice(0, form.lastIndexOf('.'))];
        return !base || markers(base.en).join() !== markers(table[form].en).join();
      });
    expect(faults).toEqual([]);
  });
});
