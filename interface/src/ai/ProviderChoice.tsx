import { useLanguage } from '../shell/i18n';
import { PresetButton } from './configFields';
import { PROVIDER_PRESETS, type ProviderPreset } from './providerPresets';

export interface ProviderChoiceProps {
  url: string;
  keyKnown: (presetUrl: string) => boolean;
  onChoose: (preset: ProviderPreset) => void;
}

/** The chat service presets; a dot marks each whose key the dialog knows. */
export function ProviderChoice({ url, keyKnown, onChoose }: ProviderChoiceProps) {
  const { t } = useLanguage();
  return (
    <div style={{ display: 'flex', flexWrap: 'wrap', gap: 6, marginBottom: 14 }}>
      {PROVIDER_PRESETS.map((preset) => (
        <PresetButton
          key={preset.label}
          data-preset={preset.label}
          active={preset.api_url === url}
          onClick={() => onChoose(preset)}
        >
          {preset.label === 'Custom' ? t('aiConfig.custom') : preset.label}
          {preset.api_url !== '' && keyKnown(preset.api_url) && (
            <span className="known-key" style={{ color: 'var(--accent)', marginLeft: 4, fontSize: 8 }}>
              ●
            </span>
          )}
        </PresetButton>
      ))}
    </div>
  );
}
