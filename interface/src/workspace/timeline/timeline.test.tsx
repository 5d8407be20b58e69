import { describe, expect, it } from 'vitest';
import type { SnapshotInfo } from '../../shell/types';
import { click, mount } from '../../ui/testRender';
import { formatRelativeTime } from './relativeTime';
import { timelineRows } from './timelineRows';
import { VersionTimeline } from './VersionTimeline';
import { LanguageProvider } from '../../shell/i18n';
import type { ReactNode } from 'react';

const en = (node: ReactNode) => <LanguageProvider>{node}</LanguageProvider>;

const t = (key: string, values?: Record<string, string | number>) =>
  values ? `${key}(${Object.values(values).join(',')})` : key;

const now = Date.parse('2026-03-10T12:00:00Z');
const ago = (ms: number) => new Date(now - ms).toISOString();

describe('formatRelativeTime', () => {
  it.each([
    ['not a date', 'time.unknown'],
    [ago(30_000), 'time.justNow'],
    [ago(90_000), 'time.minutesAgo(1)'],
    [ago(59 * 60_000), 'time.minutesAgo(59)'],
    [ago(25 * 3_600_000), 'time.daysAgo(1)'],
    [ago(6 * 86_400_000), 'time.daysAgo(6)'],
  ])('%s → %s', (text, expected) => {
    expect(formatRelativeTime(text, t, now)).toBe(expected);
  });

  it('writes a date for a week and older', () => {
    const text = formatRelativeTime(ago(8 * 86_400_000), t, now);
    expect(text).not.toMatch(/^time\./);
    expect(text).toMatch(/3月/);
  });
});

const snapshots = (n: number, prefix = 's'): SnapshotInfo[] =>
  Array.from({ length: n }, (_, i) => ({ id: `${prefix}${i}`, created_at: ago(i * 60_000) }));

describe('timeline rows', () => {
  it.each([
    [0, false, 0, 0],
    [20, false, 20, 0],
    [23, false, 20, 3],
    [23, true, 23, 0],
  ])('%i snapshots, expanded %s: %i shown, %i behind the button', (count, expanded, shown, hidden) => {
    const rows = timelineRows(snapshots(count), expanded);
    expect(rows.shown).toHaveLength(shown);
    expect(rows.hidden).toBe(hidden);
    expect(rows.shown[0]?.id).toBe(count ? 's0' : undefined);
  });
});

describe('VersionTimeline', () => {
  const dots = (root: HTMLElement) => root.querySelectorAll('[data-snapshot-id]');

  it('expands on "+3 more" and folds again when a new list arrives', () => {
    const select = (id: string | null) => selected.push(id);
    const selected: (string | null)[] = [];
    const first = snapshots(23);
    const view = mount(en(<VersionTimeline open snapshots={first} activeSnapshotId={null} onSelectSnapshot={select} />));
    expect(dots(view.container)).toHaveLength(20);
    const more = Array.from(view.container.querySelectorAll('button')).find((b) => b.textContent === '+3 more');
    click(more!);
    expect(dots(view.container)).toHaveLength(23);
    view.rerender(en(<VersionTimeline open snapshots={snapshots(24, 'n')} activeSnapshotId="n1" onSelectSnapshot={select} />));
    expect(dots(view.container)).toHaveLength(20);
    expect(view.container.querySelector('[data-snapshot-id="n1"]')?.getAttribute('data-active')).toBe('true');
    expect(view.container.textContent).toContain('History · ');
    expect(view.container.textContent).toContain('24 snapshots');
    click(view.container.querySelector('[data-snapshot-id="n2"]'));
    click(view.container.querySelector('[aria-label="Current"]'));
    expect(selected).toEqual(['n2', null]);
    view.unmount();
  });

  it('takes no focus while folded away', () => {
    const view = mount(en(<VersionTimeline open={false} snapshots={snapshots(3)} activeSnapshotId={null} onSelectSnapshot={() => undefined} />));
    expect(view.container.querySelector('nav')?.hasAttribute('inert')).toBe(true);
    view.rerender(en(<VersionTimeline open snapshots={snapshots(3)} activeSnapshotId={null} onSelectSnapshot={() => undefined} />));
    expect(view.container.querySelector('nav')?.hasAttribute('inert')).toBe(false);
    view.unmount();
  });

  it('says there is no history for an empty list', () => {
    const view = mount(<VersionTimeline open snapshots={[]} activeSnapshotId={null} onSelectSnapshot={() => undefined} />);
    expect(view.container.textContent).toContain('timeline.noRecords');
    expect(view.container.querySelectorAll('button')).toHaveLength(0);
    expect(view.container.querySelector('nav')?.getAttribute('aria-label')).toBe('timeline.nav');
    view.unmount();
  });
});
