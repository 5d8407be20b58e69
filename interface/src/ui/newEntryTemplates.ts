// File templates offered when a new file is made, and how the final name is formed.

export interface FileTemplate {
  label: string;
  /** Key of the shown label, when the label is translated. */
  labelKey?: string;
  extension: string;
  content: string;
}

export const FILE_TEMPLATES: readonly FileTemplate[] = [
  { label: 'Empty', labelKey: 'newFile.emptyFile', extension: '.txt', content: '' },
  { label: 'Markdown', extension: '.md', content: '# New Document\n\n' },
  { label: 'JSON', extension: '.json', content: '{\n  \n}\n' },
  {
    label: 'HTML',
    extension: '.html',
    content: '<!DOCTYPE html>\n<html>\n<head><title></title></head>\n<body>\n\n</body>\n</html>\n',
  },
  { label: 'CSS', extension: '.css', content: '' },
  { label: 'JavaScript', extension: '.js', content: '' },
  { label: 'TypeScript', extension: '.ts', content: '' },
];

export const DEFAULT_TEMPLATE_INDEX = 1;

/** The entry to create, or null when the typed name is empty after trimming. */
export function resolveNewEntry(
  type: 'file' | 'folder',
  typed: string,
  template: FileTemplate,
): { name: string; content: string } | null {
  const name = typed.trim();
  if (name === '') return null;
  if (type === 'folder') return { name, content: '' };
  return { name: name.includes('.') ? name : name + template.extension, content: template.content };
}
