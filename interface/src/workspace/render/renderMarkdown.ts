// Markdown text in, sanitised HTML text out, in one piece: what the exports use.
// Pure: no files, settings or theme are read.
import { fenceLanguages, loadLanguages } from './highlight';
import { markdown, sanitizeDocumentHtml } from './markdownEngine';

export function renderMarkdown(text: string): string {
  return sanitizeDocumentHtml(markdown.render(text));
}

/** renderMarkdown once every language the text's code blocks name can be highlighted. */
export async function renderMarkdownComplete(text: string): Promise<string> {
  await loadLanguages(fenceLanguages(text));
  return renderMarkdown(text);
}
