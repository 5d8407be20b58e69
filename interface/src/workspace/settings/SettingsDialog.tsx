import { useEffect, useRef, useState, type ReactNode } from 'react';
import { cleanupSnapshots, getSnapshotStats, loadSettings } from '../../shell/commands';
import { useLanguage } from '../../shell/i18n';
import { updateSettings } from '../../shell/settingsStore';
import { writeStored } from '../../shell/storage';
import type { AppSettings, SnapshotStats } from '../../shell/types';
import { THEMES } from '../theme';
import { DialogFrame } from '../../ui/DialogFrame';
import { accentButton, plainButton } from '../../ui/buttons';
import type { ShowToast } from '../../ui/toasts';
import {
  DEFAULT_RETENTION_COUNT,
  DEFAULT_RETENTION_DAYS,
  RETENTION_COUNT_KEY,
  RETENTION_DAYS_KEY,
  formatSize,
  parseRetention,
  settingsRetention,
  storedRetention,
} from './retention';

export type SettingsTab = 'appearance' | 'data' | 'mcp' | 'providers';

const TABS: { id: SettingsTab; key: string }[] = [
  { id: 'appearance', key: 'settings.tab.appearance' },
  { id: 'data', key: 'settings.tab.data' },
  { id: 'mcp', key: 'settings.tab.mcp' },
  { id: 'providers', key: 'settings.tab.providers' },
];

export interface SettingsDialogProps {
  visible: boolean;
  onClose: () => void;
  themeId: string;
  onSetTheme: (id: string) => void;
  onToast: ShowToast;
  currentDir: string | null;
  /** Content of the MCP tab, hosted here and built with the tool servers. */
  renderMcpTab?: (context: { visible: boolean; currentDir: string | null }) => ReactNode;
  /** Content of the Providers tab; gets the settings record read at this opening. */
  renderProvidersTab?: (context: { settings: AppSettings }) => ReactNode;
}

function optionButton(active: boolean) {
  return {
    ...plainButton,
    padding: '6px 14px',
    background: active ? 'var(--color-accent, #2563eb)' : 'var(--sidebar-bg, #f2f1ef)',
    color: active ? '#fff' : 'var(--text, #1c1917)',
    border: 0,
  };
}

const caption = { fontSize: 12, fontWeight: 600, color: 'var(--text-2, #78716c)', margin: '0 0 10px' } as const;

/** The settings window; stays mounted while hidden so its tab and fields survive. */
export function SettingsDialog({
  visible,
  onClose,
  themeId,
  onSetTheme,
  onToast,
  currentDir,
  renderMcpTab,
  renderProvidersTab,
}: SettingsDialogProps) {
  const { t, tn, lang, setLang } = useLanguage();
  const [tab, setTab] = useState<SettingsTab>('appearance');
  const [stats, setStats] = useState<SnapshotStats | null>(null);
  const [initial] = useState(storedRetention);
  const [retentionDays, setRetentionDays] = useState(initial.days);
  const [retentionCount, setRetentionCount] = useState(initial.count);
  const [cleaning, setCleaning] = useState(false);
  const [settings, setSettings] = useState<AppSettings>({});
  const opening = useRef(0);

  const refreshStats = () => {
    getSnapshotStats().then(setStats, () => undefined);
  };

  useEffect(() => {
    if (!visible) return;
    const request = ++opening.current;
    // Each opening counts afresh: until the new figures arrive (or when they
    // fail) the line reads "Loading...", never the figures of an earlier opening.
    setStats(null);
    refreshStats();
    loadSettings().then(
      (value) => {
        if (request !== opening.current || !value || typeof value !== 'object' || Array.isArray(value)) return;
        const record = value as AppSettings;
        const days = settingsRetention(record.retention_days);
        const count = settingsRetention(record.retention_count);
        if (days !== undefined) setRetentionDays(days);
        if (count !== undefined) setRetentionCount(count);
        setSettings(record);
      },
      () => undefined,
    );
  }, [visible]);

  if (!visible) return null;

  const cleanUp = async () => {
    setCleaning(true);
    try {
      // The fields never hold less than 1, but the values are checked once more
      // here: a negative retention would remove every snapshot.
      const days = parseRetention(String(retentionDays), DEFAULT_RETENTION_DAYS);
      const count = parseRetention(String(retentionCount), DEFAULT_RETENTION_COUNT);
      const removed = await cleanupSnapshots(days, count);
      onToast(tn('settings.cleanupDone', removed), 'info');
      refreshStats();
    } catch (error) {
      onToast(typeof error === 'string' ? error : error instanceof Error ? error.message : String(error), 'info');
    } finally {
      setCleaning(false);
    }
  };

  const save = async () => {
    // storage unavailable: settings.json still keeps the values
    writeStored(RETENTION_DAYS_KEY, String(retentionDays));
    writeStored(RETENTION_COUNT_KEY, String(retentionCount));
    await updateSettings({ retention_days: retentionDays, retention_count: retentionCount }).catch(() => undefined);
    onToast(t('settings.settingsSaved'), 'info');
    onClose();
  };

  const numberField = (label: string, value: number, fallback: number, set: (n: number) => void, testId: string) => (
    <label style={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between', fontSize: 13, margin: '10px 0' }}>
      <span>{label}</span>
      <input
        type="number"
        min={1}
        data-testid={testId}
        value={value}
        onChange={(event) => set(parseRetention(event.target.value, fallback))}
        style={{
          width: 70,
          padding: '5px 8px',
          fontSize: 13,
          borderRadius: 6,
          border: '1px solid var(--border, #e7e5e4)',
          background: 'var(--bg, #f8f8f7)',
          color: 'var(--text, #1c1917)',
        }}
      />
    </label>
  );

  return (
    <DialogFrame title={t('settings.title')} onClose={onClose} minWidth={460} maxWidth={520} testId="settings-dialog">
      <div role="tablist" style={{ display: 'flex', borderBottom: '1px solid var(--border, #e7e5e4)', marginBottom: 18 }}>
        {TABS.map(({ id, key }) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            style={{
              flex: 1,
              background: 'transparent',
              border: 0,
              borderBottom: `2px solid ${tab === id ? 'var(--color-accent, #2563eb)' : 'transparent'}`,
              padding: '8px 0',
              fontSize: 13,
              cursor: 'pointer',
              fontWeight: tab === id ? 600 : 400,
              color: tab === id ? 'var(--color-accent, #2563eb)' : 'var(--text-3, #a8a29e)',
            }}
          >
            {t(key)}
          </button>
        ))}
      </div>
      <div role="tabpanel" style={{ minHeight: 220 }}>
        {tab === 'appearance' && (
          <>
            <p style={caption}>{t('settings.theme')}</p>
            <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap', marginBottom: 22 }}>
              {THEMES.map((theme) => (
                <button
                  key={theme.id}
                  type="button"
                  aria-pressed={theme.id === themeId}
                  style={optionButton(theme.id === themeId)}
                  onClick={() => onSetTheme(theme.id)}
                >
                  {t(theme.nameKey)}
                </button>
              ))}
            </div>
            <p style={caption}>{t('settings.language')}</p>
            <div style={{ display: 'flex', gap: 8 }}>
              {(
                [
                  ['zh', '中文'],
                  ['en', 'English'],
                ] as const
              ).map(([code, label]) => (
                <button key={code} type="button" aria-pressed={lang === code} style={optionButton(lang === code)} onClick={() => setLang(code)}>
                  {label}
                </button>
              ))}
            </div>
          </>
        )}
        {tab === 'data' && (
          <>
            <p style={{ fontSize: 13, margin: '0 0 14px' }} data-testid="snapshot-stats">
              {t('settings.snapshotStats')}:{' '}
              {stats ? tn('settings.snapshotCount', stats.count, { size: formatSize(stats.size_bytes) }) : t('settings.loading')}
            </p>
            {numberField(t('settings.retentionDays'), retentionDays, DEFAULT_RETENTION_DAYS, setRetentionDays, 'retention-days')}
            {numberField(t('settings.retentionCount'), retentionCount, DEFAULT_RETENTION_COUNT, setRetentionCount, 'retention-count')}
            <button type="button" style={{ ...plainButton, marginTop: 8 }} disabled={cleaning} onClick={cleanUp}>
              {cleaning ? t('settings.cleaning') : t('settings.cleanupNow')}
            </button>
            <div style={{ display: 'flex', justifyContent: 'flex-end', marginTop: 24 }}>
              <button type="button" style={accentButton} onClick={save}>
                {t('settings.save')}
              </button>
            </div>
          </>
        )}
        {tab === 'mcp' && renderMcpTab?.({ visible, currentDir })}
        {tab === 'providers' && renderProvidersTab?.({ settings })}
      </div>
    </DialogFrame>
  );
}
