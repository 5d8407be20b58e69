import { useLanguage } from '../shell/i18n';
import { BASE_PROMPT_PRESETS, DEFAULT_BASE_PROMPT, effectiveBasePrompt } from './basePrompts';
import { Field, fieldHint, fieldLabel, PresetButton } from './configFields';

export interface PromptFieldsProps {
  basePrompt: string;
  onBasePrompt: (text: string) => void;
  rolePrompt: string;
  onRolePrompt: (text: string) => void;
}

/**
 * The prompts every mode shares. The base prompt field shows the default when
 * none is set, and the default is stored as "" so that it follows the program.
 */
export function PromptFields({ basePrompt, onBasePrompt, rolePrompt, onRolePrompt }: PromptFieldsProps) {
  const { t, lang } = useLanguage();
  const effective = effectiveBasePrompt(basePrompt);
  const setBase = (text: string) => onBasePrompt(text === DEFAULT_BASE_PROMPT ? '' : text);
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
      <div>
        <span style={fieldLabel}>
          {t('aiConfig.basePrompt')}
          <span style={fieldHint}>{t('aiConfig.basePromptHint')}</span>
        </span>
        <div style={{ display: 'flex', flexWrap: 'wrap', gap: 6, marginBottom: 8 }}>
          {BASE_PROMPT_PRESETS.map((preset) => (
            <PresetButton
              key={preset.id}
              data-prompt={preset.id}
              active={preset.prompt === effective}
              small
              onClick={() => setBase(preset.prompt)}
            >
              {lang === 'zh' ? preset.label_zh : preset.label}
            </PresetButton>
          ))}
        </div>
        <textarea
          className="new-file-input"
          aria-label={t('aiConfig.basePrompt')}
          rows={8}
          value={effective}
          onChange={(event) => setBase(event.target.value)}
          style={{
            width: '100%',
            minHeight: 120,
            resize: 'vertical',
            fontFamily: '"JetBrains Mono", monospace',
            fontSize: 11,
            lineHeight: 1.5,
            boxSizing: 'border-box',
          }}
        />
      </div>
      <Field title={t('aiConfig.systemPrompt')} extra={t('aiConfig.systemPromptHint')}>
        <textarea
          className="new-file-input"
          rows={3}
          value={rolePrompt}
          placeholder={t('aiConfig.systemPromptPlaceholder')}
          onChange={(event) => onRolePrompt(event.target.value)}
          style={{ width: '100%', minHeight: 60, resize: 'vertical', boxSizing: 'border-box' }}
        />
      </Field>
    </div>
  );
}
