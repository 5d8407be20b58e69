export { AiConfigDialog, parseMaxTokens, parseTemperature } from './AiConfigDialog';
export type { AiConfigDialogProps } from './AiConfigDialog';
export { MaskedKeyInput } from './MaskedKeyInput';
export type { MaskedKeyInputProps } from './MaskedKeyInput';
export { PROVIDER_PRESETS, SEARCH_PROVIDERS } from './providerPresets';
export type { ProviderPreset, SearchProviderChoice } from './providerPresets';
export { BASE_PROMPT_PRESETS, DEFAULT_BASE_PROMPT, effectiveBasePrompt } from './basePrompts';
export type { BasePromptPreset } from './basePrompts';
