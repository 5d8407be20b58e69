import { useLanguage } from '../shell/i18n';
import { Field, fieldLabel, UnreadableKey } from './configFields';
import { MaskedKeyInput } from './MaskedKeyInput';
import { SEARCH_PROVIDERS } from './providerPresets';

export interface SearchChoiceProps {
  provider: string;
  onProvider: (id: string) => void;
  searchKey: string;
  /** The store's words when it could not give the stored search key back. */
  searchKeyUnreadable?: string;
  onSearchKey: (key: string) => void;
}

/** The web search service, and its key for every service but the keyless one. */
export function SearchChoice({ provider, onProvider, searchKey, onSearchKey, searchKeyUnreadable }: SearchChoiceProps) {
  const { t, lang } = useLanguage();
  const chosenSearch = SEARCH_PROVIDERS.find((p) => p.id === provider);
  return (
    <div>
      <div style={{ ...fieldLabel, marginBottom: 10 }}>{t('aiConfig.searchProvider')}</div>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
        {SEARCH_PROVIDERS.map((choice) => {
          const chosen = choice.id === provider;
          return (
            <label
              key={choice.id}
              data-search={choice.id}
              style={{
                display: 'flex',
                alignItems: 'flex-start',
                gap: 10,
                padding: '10px 12px',
                borderRadius: 8,
                cursor: 'pointer',
                border: chosen ? '1px solid var(--accent)' : '1px solid var(--border-s)',
                background: chosen ? 'var(--accent-subtle)' : 'transparent',
              }}
            >
              <input type="radio" name="search-provider" checked={chosen} onChange={() => onProvider(choice.id)} />
              <span>
                <span style={{ display: 'block', fontSize: 12, fontWeight: 500 }}>{choice.label}</span>
                <span style={{ display: 'block', fontSize: 11, color: 'var(--text-3)' }}>
                  {lang === 'zh' ? choice.description.zh : choice.description.en}
                </span>
              </span>
            </label>
          );
        })}
      </div>
      {provider !== 'duckduckgo' && (
        <div style={{ marginTop: 12 }}>
          <Field title="API Key">
            <MaskedKeyInput
              value={searchKey}
              onChange={onSearchKey}
              placeholder={chosenSearch?.keyPlaceholder ?? 'API Key'}
            />
          </Field>
          <UnreadableKey reason={searchKeyUnreadable} typed={searchKey} />
        </div>
      )}
    </div>
  );
}
