/** The code of a `run_python` call: the arguments' `code` field, else the text itself. */
export function pythonCode(argumentsText: string): string {
  try {
    const value = JSON.parse(argumentsText);
    if (value && typeof value.code === 'string' && value.code !== '') return value.code;
  } catch {
    // Not JSON: the model sent the code bare.
  }
  return argumentsText;
}

/** A title for the code: its first comment, else its first line of real code, else "Python code". */
export function pythonTitle(code: string): string {
  const lines = code.split('\n');
  const comment = lines.find((l) => /^\s*#[^!]/.test(l));
  if (comment) return comment.trim().replace(/^#+\s*/, '');
  const first = lines.find((l) => {
    const t = l.trim();
    return t !== '' && !t.startsWith('import') && !t.startsWith('from') && !t.startsWith('#');
  });
  return first ? first.trim().slice(0, 60) : 'Python code';
}
