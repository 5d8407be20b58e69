// The Markdown text the content area shows before the first document opens.
import { shiftMark, shortcutPrefix } from '../../shell/i18n/shortcuts';

export function welcomeDocument(mod: string = shortcutPrefix, shift: string = shiftMark): string {
  return [
    '# Welcome to Velsor',
    '',
    'Velsor is a lightweight Markdown reader and format conversion tool. **Simple, organized** — focus on your content.',
    '',
    '> Simple, organized.',
    '',
    '## Quick Start',
    '',
    'Just double-click any `.md` file and Velsor will render it beautifully. Core features:',
    '',
    '- Beautiful Markdown rendering with multiple themes',
    '- One-click export to **PDF**, **Word**, **HTML**',
    '- Automatic version history, revert anytime',
    '- File browser for quick document switching',
    '- Multi-format preview (code, images, PDF, Word)',
    '',
    '## Shortcuts',
    '',
    '| Shortcut | Action |',
    '| --- | --- |',
    `| ${mod}O | Open file |`,
    `| ${mod}E | Toggle edit/read |`,
    `| ${mod}S | Save |`,
    `| ${mod}${shift}E | Quick export PDF |`,
    '| Esc | Exit editing |',
    '',
    '## Code Highlighting',
    '',
    '```python',
    'def main():',
    '    message = "Simple, organized"',
    '    print(message)',
    'main()',
    '```',
    '',
    '---',
    '',
    `Drop files or press ${mod}O to get started. Supports Markdown, text, code, images, PDF, and Word files.`,
    '',
  ].join('\n');
}

export const WELCOME_DOCUMENT = welcomeDocument();
