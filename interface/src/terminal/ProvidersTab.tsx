// The Providers tab of the settings dialog: named sets of environment variables
// that a terminal tab's shells receive without the values being typed.
import { useEffect, useState } from 'react';
import { getShellEnvVars, getSystemEnvVars, parseShellFunctions } from '../shell/commands';
import { useLanguage } from '../shell/i18n';
import { confirmAsync } from '../shell/platform';
import { listChange, updateSettings } from '../shell/settingsStore';
import type { AppSettings, EnvPair, EnvVar, ShellFunction, TerminalProvider } from '../shell/types';
import { accentButton, plainButton } from '../ui/buttons';
import type { ShowToast } from '../ui/toasts';
import { providersFromSettings } from './panelModel';
import './terminal.css';
import { filterPairs, formRecord, importCandidates, importedProvider, pickPair, saveProvider, shortValue } from './providersModel';

export interface ProvidersTabProps {
  settings: AppSettings;
  onToast: ShowToast;
}

interface FormState {
  id: string;
  name: string;
  rows: EnvVar[];
  isDefault: boolean;
}

const small = { ...plainButton, padding: '4px 10px', fontSize: 12 };
const field = {
  padding: '6px 8px',
  fontSize: 13,
  border: '1px solid var(--border, #e7e5e4)',
  borderRadius: 6,
  background: 'var(--bg, #fff)',
  color: 'var(--text, #1c1917)',
  minWidth: 0,
} as const;

function ProviderForm({ initial, onCancel, onConfirm }: { initial: FormState; onCancel: () => void; onConfirm: (r: TerminalProvider) => void }) {
  const { t } = useLanguage();
  const [name, setName] = useState(initial.name);
  const [rows, setRows] = useState<EnvVar[]>(initial.rows.length ? initial.rows : [{ key: '', value: '' }]);
  const [isDefault, setIsDefault] = useState(initial.isDefault);
  const [shown, setShown] = useState<Set<number>>(new Set());
  const [pairs, setPairs] = useState<EnvPair[] | null>(null);
  const [filter, setFilter] = useState('');

  const load = (source: () => Promise<EnvPair[]>) => source().then(setPairs, () => setPairs([]));
  const setRow = (index: number, change: Partial<EnvVar>) => setRows(rows.map((r, i) => (i === index ? { ...r, ...change } : r)));

  return (
    <div className="providers-form" data-testid="provider-form">
      <label className="providers-label">{t('providers.name')}</label>
      <input style={field} value={name} placeholder="e.g. OpenAI" onChange={(e) => setName(e.target.value)} data-testid="provider-name" />
      <label className="providers-label">{t('providers.envVars')}</label>
      {rows.map((row, index) => (
        <div key={index} className="providers-row">
          <input style={{ ...field, flex: 1 }} value={row.key} placeholder={t('providers.key')} onChange={(e) => setRow(index, { key: e.target.value })} />
          <input
            style={{ ...field, flex: 2 }}
            type={shown.has(index) ? 'text' : 'password'}
            value={row.value}
            placeholder={row.unreadable && !row.value ? row.unreadable : t('providers.value')}
            title={row.unreadable && !row.value ? row.unreadable : undefined}
            onChange={(e) => setRow(index, { value: e.target.value })}
          />
          <button
            type="button"
            style={small}
            title={shown.has(index) ? 'Hide' : 'Show'}
            onClick={() => {
              const next = new Set(shown);
              if (next.has(index)) next.delete(index);
              else next.add(index);
              setShown(next);
            }}
          >
            {shown.has(index) ? '👁' : '···'}
          </button>
          <button type="button" style={small} onClick={() => setRows(rows.filter((_, i) => i !== index))}>
            ✕
          </button>
        </div>
      ))}
      <div className="providers-row">
        <button type="button" style={small} onClick={() => setRows([...rows, { key: '', value: '' }])}>
          + {t('providers.addVar')}
        </button>
        <button type="button" style={small} onClick={() => load(getSystemEnvVars)}>
          {t('providers.importEnv')}
        </button>
        <button type="button" style={small} onClick={() => load(getShellEnvVars)}>
          {t('providers.importShell')}
        </button>
      </div>
      {pairs && (
        <div className="providers-pick">
          <input style={{ ...field, width: '100%' }} value={filter} placeholder="Filter..." onChange={(e) => setFilter(e.target.value)} />
          {filterPairs(pairs, filter).map(([key, value]) => (
            <button key={key} type="button" className="providers-pick-item" onClick={() => setRows(pickPair(rows, [key, value]))}>
              <span className="providers-pick-key">{key}</span>
              <span className="providers-pick-value">{shortValue(value)}</span>
            </button>
          ))}
        </div>
      )}
      <label className="providers-check">
        <input type="checkbox" checked={isDefault} onChange={(e) => setIsDefault(e.target.checked)} /> {t('providers.default')}
      </label>
      <div className="providers-row">
        <button type="button" style={small} onClick={onCancel}>
          {t('providers.cancel')}
        </button>
        <button
          type="button"
          style={{ ...accentButton, padding: '4px 12px', fontSize: 12 }}
          onClick={() => {
            const record = formRecord(initial.id, name, rows, isDefault);
            if (record) onConfirm(record);
          }}
        >
          {t('providers.confirm')}
        </button>
      </div>
    </div>
  );
}

export function ProvidersTab({ settings, onToast }: ProvidersTabProps) {
  const { t } = useLanguage();
  const [list, setList] = useState<TerminalProvider[]>(() => providersFromSettings(settings));
  const [form, setForm] = useState<FormState | null>(null);
  const [formKey, setFormKey] = useState(0);
  const [candidates, setCandidates] = useState<ShellFunction[] | null>(null);

  useEffect(() => {
    if ('terminal_providers' in settings) setList(providersFromSettings(settings));
  }, [settings]);

  // Only the providers this change touches are written: the stored list may
  // hold providers another window added since this one read it.
  const apply = (next: TerminalProvider[], saved?: string) => {
    const change = listChange(list, next);
    setList(next);
    return updateSettings({}, { terminal_providers: change }).then(
      () => saved && onToast(saved, 'success'),
      (error: unknown) => onToast(t('providers.saveFailed', { reason: String(error) }), 'error'),
    );
  };

  const openForm = (state: FormState) => {
    setForm(state);
    setFormKey((k) => k + 1);
  };

  return (
    <div className="providers-tab" data-testid="providers-tab">
      <h3 className="providers-title">{t('providers.title')}</h3>
      {list
        .filter((p) => !form || p.id !== form.id || !form.id)
        .map((p) => (
          <div key={p.id} className="providers-item" data-provider={p.name}>
            <div className="providers-item-text">
              <span className="providers-item-name">{p.name}</span>
              {p.isDefault && <span className="providers-default">default</span>}
              <div className="providers-item-keys">{p.envVars.length ? p.envVars.map((v) => v.key).join(', ') : '—'}</div>
            </div>
            <button type="button" style={small} onClick={() => openForm({ id: p.id, name: p.name, rows: p.envVars.map((v) => ({ ...v })), isDefault: p.isDefault })}>
              Edit
            </button>
            <button
              type="button"
              style={small}
              onClick={async () => {
                if (await confirmAsync(t('providers.deleteConfirm'))) void apply(list.filter((x) => x.id !== p.id));
              }}
            >
              ✕
            </button>
          </div>
        ))}
      {form ? (
        <ProviderForm
          key={formKey}
          initial={form}
          onCancel={() => setForm(null)}
          onConfirm={(record) => {
            void apply(saveProvider(list, record), t('providers.saved'));
            setForm(null);
          }}
        />
      ) : (
        <div className="providers-row">
          <button type="button" style={small} onClick={() => openForm({ id: '', name: '', rows: [{ key: '', value: '' }], isDefault: false })}>
            + {t('providers.add')}
          </button>
          <button
            type="button"
            style={small}
            onClick={() => parseShellFunctions().then((fns) => setCandidates(importCandidates(fns, list)), () => setCandidates([]))}
          >
            {t('providers.importRC')}
          </button>
        </div>
      )}
      {candidates && (
        <div className="providers-import">
          <div className="providers-row">
            <strong style={{ flex: 1 }}>{t('providers.importRCTitle')}</strong>
            <button type="button" style={small} onClick={() => setCandidates(null)}>
              ×
            </button>
          </div>
          {candidates.length === 0 && <div className="providers-empty">{t('providers.noFunctions')}</div>}
          {candidates.map((fn) => (
            <div key={fn.name} className="providers-item">
              <div className="providers-item-text">
                <span className="providers-item-name">{fn.name}</span>
                <div className="providers-item-keys providers-ellipsis">{fn.env_vars.map(([k]) => k).join(', ')}</div>
              </div>
              <button
                type="button"
                style={small}
                onClick={() => {
                  void apply([...list, importedProvider(fn)], `${fn.name} imported`);
                  setCandidates(candidates.filter((c) => c !== fn));
                }}
              >
                {t('providers.import')}
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
