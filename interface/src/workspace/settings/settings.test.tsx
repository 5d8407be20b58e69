import { beforeEach, describe, expect, it, vi } from 'vitest';

const native = vi.hoisted(() => ({
  getSnapshotStats: vi.fn(),
  cleanupSnapshots: vi.fn(),
  loadSettings: vi.fn(),
  updateSettings: vi.fn(),
}));
vi.mock('../../shell/commands', () => ({
  getSnapshotStats: native.getSnapshotStats,
  cleanupSnapshots: native.cleanupSnapshots,
  loadSettings: native.loadSettings,
  saveSettings: vi.fn(async () => null),
}));
vi.mock('../../shell/settingsStore', () => ({ updateSettings: native.updateSettings }));

import { SettingsDialog } from './SettingsDialog';
import { formatSize, parseRetention } from './retention';
import { click, flush, keyDown, mount, typeInto } from '../../ui/testRender';

describe('retention values', () => {
  it.each([
    ['7', 7],
    [' 12 ', 12],
    ['', 30],
    ['0', 30],
    ['-5', 30],
    ['abc', 30],
    ['3.9', 3],
    [null, 30],
  ])('%j → %i', (text, expected) => {
    expect(parseRetention(text, 30)).toBe(expected);
  });

  it.each([
    [500, '500 B'],
    [1536, '1.5 KB'],
    [3145728, '3.0 MB'],
  ])('%i bytes read %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('SettingsDialog', () => {
  beforeEach(() => {
    vi.clearAllMocks();
    localStorage.clear();
    native.getSnapshotStats.mockResolvedValue({ count: 4, size_bytes: 1536 });
    native.cleanupSnapshots.mockResolvedValue(3);
    native.loadSettings.mockResolvedValue({});
    native.updateSettings.mockResolvedValue({});
  });

  const props = () => ({
    onClose: vi.fn(),
    onSetTheme: vi.fn(),
    onToast: vi.fn(),
    themeId: 'github',
    currentDir: null,
  });

  const dataTab = async (view: ReturnType<typeof mount>) => {
    click(Array.from(view.container.querySelectorAll('[role="tab"]'))[1]);
    await flush();
    return {
      days: view.container.querySelector<HTMLInputElement>('[data-testid="retention-days"]')!,
      count: view.container.querySelector<HTMLInputElement>('[data-testid="retention-count"]')!,
      button: (label: string) => Array.from(view.container.querySelectorAll('button')).find((b) => b.textContent === label)!,
    };
  };

  it('starts from 30 and 100; settings.json overrides the stored values', async () => {
    localStorage.setItem('velsor-retention-days', '30');
    native.loadSettings.mockResolvedValue({ retention_days: 7, retention_count: -2 });
    const view = mount(<SettingsDialog visible {...props()} />);
    await flush();
    const { days, count } = await dataTab(view);
    expect(days.value).toBe('7');
    expect(count.value).toBe('100');
    expect(view.container.querySelector('[data-testid="snapshot-stats"]')?.textContent).toBe('settings.snapshotStats: settings.snapshotCount');
    view.unmount();
  });

  it('never sends a retention below 1 to the clean-up', async () => {
    const p = props();
    const view = mount(<SettingsDialog visible {...p} />);
    await flush();
    const { days, count, button } = await dataTab(view);
    typeInto(days, '-3');
    typeInto(count, '0');
    expect(days.value).toBe('30');
    expect(count.value).toBe('100');
    typeInto(days, '1');
    click(button('settings.cleanupNow'));
    await flush();
    expect(native.cleanupSnapshots).toHaveBeenCalledWith(1, 100);
    expect(p.onToast).toHaveBeenCalledWith('settings.cleanupDone', 'info');
    expect(native.getSnapshotStats).toHaveBeenCalledTimes(2);
    view.unmount();
  });

  it('reports a failed clean-up with the command text', async () => {
    native.cleanupSnapshots.mockRejectedValue('Failed to read snapshots');
    const p = props();
    const view = mount(<SettingsDialog visible {...p} />);
    await flush();
    const { button } = await dataTab(view);
    click(button('settings.cleanupNow'));
    await flush();
    expect(p.onToast).toHaveBeenCalledWith('Failed to read snapshots', 'info');
    expect(button('settings.cleanupNow').disabled).toBe(false);
    view.unmount();
  });

  it('saves the retention values in storage and settings, then closes', async () => {
    const p = props();
    const view = mount(<SettingsDialog visible {...p} />);
    await flush();
    const { days, button } = await dataTab(view);
    typeInto(days, '14');
    click(button('settings.save'));
    await flush();
    expect(localStorage.getItem('velsor-retention-days')).toBe('14');
    expect(localStorage.getItem('velsor-retention-count')).toBe('100');
    expect(native.updateSettings).toHaveBeenCalledWith({ retention_days: 14, retention_count: 100 });
    expect(p.onToast).toHaveBeenCalledWith('settings.settingsSaved', 'info');
    expect(p.onClose).toHaveBeenCalled();
    view.unmount();
  });

  it('counts the snapshots afresh at each opening, and shows "Loading..." while a count fails', async () => {
    const p = props();
    const view = mount(<SettingsDialog visible {...p} />);
    await flush();
    await dataTab(view);
    const stats = () => view.container.querySelector('[data-testid="snapshot-stats"]')?.textContent;
    expect(stats()).toBe('settings.snapshotStats: settings.snapshotCount');
    view.rerender(<SettingsDialog visible={false} {...p} />);
    native.getSnapshotStats.mockRejectedValue('Failed to read snapshots');
    view.rerender(<SettingsDialog visible {...p} />);
    await flush();
    expect(stats()).toBe('settings.snapshotStats: settings.loading');
    view.unmount();
  });

  it('keeps its tab while hidden, picks a theme, and keeps Tab inside', async () => {
    const p = props();
    const view = mount(<SettingsDialog visible {...p} />);
    await flush();
    await dataTab(view);
    view.rerender(<SettingsDialog visible={false} {...p} />);
    expect(view.container.innerHTML).toBe('');
    view.rerender(<SettingsDialog visible {...p} />);
    await flush();
    expect(view.container.querySelector('[aria-selected="true"]')?.textContent).toBe('settings.tab.data');
    click(view.container.querySelectorAll('[role="tab"]')[0]);
    click(Array.from(view.container.querySelectorAll('button')).find((b) => b.textContent === 'theme.dark')!);
    expect(p.onSetTheme).toHaveBeenCalledWith('dark');

    const buttons = Array.from(view.container.querySelectorAll<HTMLButtonElement>('[role="dialog"] button'));
    buttons.at(-1)!.focus();
    keyDown(buttons.at(-1)!, 'Tab');
    expect(document.activeElement).toBe(buttons[0]);
    keyDown(buttons[0], 'Tab', { shiftKey: true });
    expect(document.activeElement).toBe(buttons.at(-1));
    view.unmount();
  });
});
