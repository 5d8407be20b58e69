// Path text as the interface shows it. Paths come from the native side with
// either separator (a Windows workspace still reads "C:\\work\\notes").

import { stringTable } from './i18n/strings';

/**
 * Whether a name from the system (the start-up argument, a dialog's answer)
 * was refused for not being UTF-8: the native side answers with the file
 * tree's own words for such a name, which the page shows in its language.
 */
export const refusedAsNotUtf8 = (error: unknown) => error === stringTable['toast.unreadableName'].en;

/** The last component of a folder path, a final separator ignored; the path itself when it has none ("/"). */
export function folderName(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).at(-1) ?? path;
}

/**
 * Whether a typed entry name names one entry in the folder it is typed for:
 * a separator or a "." or ".." would put it in another folder (or outside the
 * workspace), and the interface reads both "/" and "\\" as separators.
 */
export function isSingleName(name: string): boolean {
  return name !== '.' && name !== '..' && !/[\\/\u0000]/.test(name);
}
