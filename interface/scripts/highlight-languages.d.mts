export function languageTable(): Record<string, { aliases: string[]; embeds: string[] }>;
