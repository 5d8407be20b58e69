// What a dialog changed in the assistant's configuration. Each window is its
// own copy of the program: a record read when the dialog opened and saved back
// whole would undo what another window saved since (its model, its keys), so
// a dialog sends only the fields its user changed (ai_change_config).
import type { AiConfig } from '../shell/types';

/** The fields of a change; a provider key set to null is removed. */
export type AiConfigChange = Partial<Omit<AiConfig, 'provider_keys'>> & { provider_keys?: Record<string, string | null> };

const FIELDS = ['api_url', 'api_key', 'model', 'temperature', 'max_tokens', 'system_prompt', 'base_prompt', 'search_api_key', 'search_provider'] as const;

/** The fields `after` changes in `before` (the record as read); all of them when nothing was read. */
export function configChanges(before: AiConfig | null, after: AiConfig): AiConfigChange {
  const change: Record<string, unknown> = {};
  for (const field of FIELDS) {
    if (after[field] !== undefined && (before === null || before[field] !== after[field])) change[field] = after[field];
  }
  const old = before?.provider_keys ?? {};
  const now = after.provider_keys ?? {};
  const keys: Record<string, string | null> = {};
  for (const [url, key] of Object.entries(now)) if (old[url] !== key) keys[url] = key;
  for (const url of Object.keys(old)) if (!(url in now)) keys[url] = null;
  if (Object.keys(keys).length > 0) change.provider_keys = keys;
  return change as AiConfigChange;
}
