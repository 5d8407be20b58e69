// Path text as the interface shows it. Paths come from the native side with
// either separator (a Windows workspace still reads "C:\\work\\notes").

/** The code that starts the native refusal of a name that is not UTF-8 (utf8::kNameNotUtf8). */
export const NAME_NOT_UTF8_CODE = 'name-not-utf8';

/**
 * Whether a name from the system (the start-up argument, a dialog's answer)
 * was refused for not being UTF-8: known by the refusal's code, and shown in
 * the user's language (toast.unreadableName), never in the native words.
 */
export const refusedAsNotUtf8 = (error: unknown) => typeof error === 'string' && error.startsWith(`${NAME_NOT_UTF8_CODE}: `);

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
