// The chat services the settings dialog and the panel's model switcher offer.
// Each base URL ends without "/"; requests append "/chat/completions".

export interface ProviderPreset {
  label: string;
  api_url: string;
  model: string;
}

export const PROVIDER_PRESETS: readonly ProviderPreset[] = [
  { label: 'OpenAI', api_url: 'https://api.openai.com/v1', model: 'gpt-4o' },
  { label: 'DeepSeek', api_url: 'https://api.deepseek.com/v1', model: 'deepseek-chat' },
  { label: 'Qwen', api_url: 'https://dashscope.aliyuncs.com/compatible-mode/v1', model: 'qwen-plus' },
  { label: 'Kimi', api_url: 'https://api.moonshot.cn/v1', model: 'moonshot-v1-8k' },
  { label: 'GLM', api_url: 'https://open.bigmodel.cn/api/paas/v4', model: 'glm-4-flash' },
  { label: 'Doubao', api_url: 'https://ark.cn-beijing.volces.com/api/v3', model: 'doubao-1.5-pro-32k' },
  { label: 'Custom', api_url: '', model: '' },
];

export interface SearchProviderChoice {
  id: 'duckduckgo' | 'tavily' | 'brave' | 'serpapi';
  label: string;
  description: { en: string; zh: string };
  /** Placeholder of the key field; null: the service needs no key. */
  keyPlaceholder: string | null;
}

export const SEARCH_PROVIDERS: readonly SearchProviderChoice[] = [
  {
    id: 'duckduckgo',
    label: 'DuckDuckGo',
    description: { en: 'Free, no API key needed', zh: '免费，无需 API Key' },
    keyPlaceholder: null,
  },
  {
    id: 'tavily',
    label: 'Tavily',
    description: { en: 'AI-optimized search for deep analysis', zh: 'AI 优化搜索，适合深度分析' },
    keyPlaceholder: 'tvly-...',
  },
  {
    id: 'brave',
    label: 'Brave Search',
    description: { en: 'Privacy-first, high quality results', zh: '隐私优先，结果质量高' },
    keyPlaceholder: 'BSA...',
  },
  {
    id: 'serpapi',
    label: 'SerpAPI (Google)',
    description: { en: 'Google results, most comprehensive', zh: 'Google 搜索结果，覆盖最全' },
    keyPlaceholder: 'API Key',
  },
];
