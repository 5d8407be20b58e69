// Keystrokes of one pane reach the shell in the order typed. Each call travels
// on its own request and requests may overtake each other, so one write is in
// flight at a time and what is typed meanwhile goes out together after it.

export function createInputSender(write: (bytes: number[]) => Promise<unknown>): (bytes: number[]) => void {
  let waiting: number[] = [];
  let busy = false;
  const next = () => {
    if (waiting.length === 0) {
      busy = false;
      return;
    }
    const bytes = waiting;
    waiting = [];
    write(bytes).catch(() => undefined).finally(next);
  };
  return (bytes) => {
    for (const b of bytes) waiting.push(b);
    if (busy) return;
    busy = true;
    next();
  };
}
