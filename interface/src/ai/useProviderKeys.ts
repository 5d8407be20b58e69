import { useState } from 'react';
import type { ProviderPreset } from './providerPresets';

/**
 * The key of each chat service the user has given one, so that switching
 * presets back and forth brings each service's key back instead of losing it.
 * Holds the service address and key in use too, since a switch changes both.
 */
export function useProviderKeys(opened: Record<string, string> | undefined, initialUrl: string, initialKey: string) {
  const openedKeys = opened ?? {};
  const [url, setUrl] = useState(initialUrl);
  const [key, setKey] = useState(initialKey);
  const [remembered, setRemembered] = useState<Record<string, string>>({ ...openedKeys });

  const keyKnown = (presetUrl: string) =>
    Boolean(remembered[presetUrl]) || Boolean(openedKeys[presetUrl]) || (presetUrl === url && key !== '');

  /** Returns the preset's model, which the caller puts in its field. */
  const choose = (preset: ProviderPreset) => {
    const next = url && key ? { ...remembered, [url]: key } : remembered;
    setRemembered(next);
    setUrl(preset.api_url);
    setKey(next[preset.api_url] || openedKeys[preset.api_url] || '');
    return preset.model;
  };

  /** What is saved: the remembered keys with the one in use, or without it once emptied. */
  const forSave = () => {
    const keys = { ...remembered };
    if (key) keys[url] = key;
    else delete keys[url];
    return keys;
  };

  return { url, setUrl, key, setKey, remembered, keyKnown, choose, forSave };
}
