// File kinds: every file the workspace shows is classified by its name alone.

export type FileKind = 'markdown' | 'text' | 'code' | 'html' | 'image' | 'pdf' | 'docx' | 'xlsx' | 'unknown';

const KIND_EXTENSIONS: Record<Exclude<FileKind, 'unknown'>, readonly string[]> = {
  markdown: ['md', 'markdown', 'mdown', 'mkd'],
  text: ['txt', 'log', 'csv'],
  code: [
    'js', 'ts', 'tsx', 'jsx', 'py', 'rs', 'go', 'json', 'yaml', 'yml', 'toml', 'xml', 'css', 'sh', 'sql',
    'c', 'cpp', 'h', 'java', 'rb', 'properties', 'ini', 'conf', 'cfg', 'env', 'gitignore', 'dockerignore',
    'makefile', 'dockerfile', 'kt', 'swift', 'dart', 'lua', 'r', 'scala', 'groovy', 'gradle', 'vue',
    'svelte', 'less', 'scss', 'sass',
  ],
  html: ['html'],
  image: ['png', 'jpg', 'jpeg', 'gif', 'svg', 'webp', 'bmp', 'ico'],
  pdf: ['pdf'],
  docx: ['docx'],
  xlsx: ['xlsx', 'xls'],
};

const LANGUAGE_EXTENSIONS: Record<string, readonly string[]> = {
  javascript: ['js', 'jsx'],
  typescript: ['ts', 'tsx'],
  python: ['py'],
  rust: ['rs'],
  go: ['go'],
  json: ['json'],
  yaml: ['yaml', 'yml'],
  toml: ['toml'],
  xml: ['xml'],
  css: ['css'],
  html: ['html', 'vue', 'svelte'],
  bash: ['sh'],
  sql: ['sql'],
  c: ['c', 'h'],
  cpp: ['cpp'],
  java: ['java'],
  ruby: ['rb'],
  properties: ['properties'],
  ini: ['ini'],
  plaintext: ['conf', 'cfg', 'env', 'gitignore', 'dockerignore', 'txt', 'log', 'csv'],
  makefile: ['makefile'],
  dockerfile: ['dockerfile'],
  kotlin: ['kt'],
  swift: ['swift'],
  dart: ['dart'],
  lua: ['lua'],
  r: ['r'],
  scala: ['scala'],
  groovy: ['groovy', 'gradle'],
  less: ['less'],
  scss: ['scss', 'sass'],
};

function invert<K extends string>(table: Record<K, readonly string[]>): Map<string, K> {
  const map = new Map<string, K>();
  for (const key of Object.keys(table) as K[]) for (const ext of table[key]) map.set(ext, key);
  return map;
}

const kindByExtension = invert(KIND_EXTENSIONS);
const languageByExtension = invert(LANGUAGE_EXTENSIONS);

/** The last component of a path, with "\" counted as a separator too. */
export function baseName(path: string): string {
  const normalised = path.replace(/\\/g, '/');
  return normalised.slice(normalised.lastIndexOf('/') + 1);
}

/** The folder part of a path ("\" turned into "/"), without its last component. */
export function parentDir(path: string): string {
  const normalised = path.replace(/\\/g, '/');
  const slash = normalised.lastIndexOf('/');
  return slash < 0 ? '' : normalised.slice(0, slash);
}

/** The lower-cased text after the last "." of the name; "" without a ".". */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

/**
 * A name as its stem and its extension with the dot ("report", ".md"), for
 * showing the extension whole when the name is cut. A leading dot (".env")
 * or a long or spaced tail ("notes.from the meeting") is no extension.
 */
export function splitExtension(name: string): [stem: string, extension: string] {
  const dot = name.lastIndexOf('.');
  const extension = dot > 0 ? name.slice(dot) : '';
  if (extension.length < 2 || extension.length > 9 || /\s/.test(extension)) return [name, ''];
  return [name.slice(0, dot), extension];
}

export function fileKind(name: string): FileKind {
  return kindByExtension.get(fileExtension(name)) ?? 'unknown';
}

/** Kinds that can be edited, saved and snapshotted. */
export function isTextKind(kind: FileKind): boolean {
  return kind === 'markdown' || kind === 'text' || kind === 'code' || kind === 'html';
}

/** highlight.js language for a file name, or undefined (callers then use "plaintext"). */
export function highlightLanguage(name: string): string | undefined {
  return languageByExtension.get(fileExtension(name));
}

/** Kind of the open document: by its name, Markdown when it has none. */
export function documentKind(name: string | null | undefined): FileKind {
  return name ? fileKind(name) : 'markdown';
}
