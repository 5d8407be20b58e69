// Path text as the interface shows it. Paths come from the native side with
// either separator (a Windows workspace still reads "C:\\work\\notes").

/** The last component of a folder path, a final separator ignored; the path itself when it has none ("/"). */
export function folderName(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).at(-1) ?? path;
}
