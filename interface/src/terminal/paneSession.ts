// One pane's shell session bound to its terminal: output written once per
// frame (holding the shell back while the terminal is behind), input in the
// order typed, the start, the end line and the kill.
import type { Terminal } from '@xterm/xterm';
import { onPtyData, onPtyExit, onPtyLogFailed, ptyKill, ptyResize, ptySpawn, ptyWrite } from '../shell/commands';
import type { EnvVar } from '../shell/types';
import { createInputSender } from './inputSender';
import { createOutputQueue } from './outputQueue';

// A session id that comes back (the panel shown again) starts only once its
// previous shell has been killed, so that shell's last events stay its own.
const pendingKills = new Map<string, Promise<unknown>>();

export interface SessionOptions {
  sessionId: string;
  cwd: string;
  env: EnvVar[];
  /** The grey line written after the last output. */
  exitedText: () => string;
  /** The line that says the session's log could not be written, with the system's words. */
  logFailedText?: (error: string) => string;
  /** The line for a log that reached its size cap and stopped growing. */
  logFullText?: () => string;
}

/** Starts the session's shell in `term`; the returned function stops listening and kills it. */
export function connectSession(term: Terminal, { sessionId, cwd, env, exitedText, logFailedText, logFullText }: SessionOptions): () => void {
  let gone = false;
  const output = createOutputQueue((bytes, parsed) => term.write(bytes, parsed));
  const stops: (() => void)[] = [];
  const encoder = new TextEncoder();
  const send = createInputSender((bytes) => ptyWrite(sessionId, bytes));
  const input = term.onData((text) => send(Array.from(encoder.encode(text))));
  const binary = term.onBinary((text) => send(Array.from(text, (c) => c.charCodeAt(0) & 0xff)));

  const start = async () => {
    await pendingKills.get(sessionId)?.catch(() => undefined);
    if (gone) return;
    // A provider value the native side could not read back would reach the shell as nothing.
    const unreadable = env.find((v) => v.unreadable !== undefined && v.value === '');
    if (unreadable) {
      term.write(`\r\n\x1b[31mTerminal start failed: ${unreadable.unreadable}\x1b[0m\r\n`);
      return;
    }
    const listening = await Promise.all([
      onPtyData((event) => {
        if (event.session_id === sessionId) return output.push(event.data);
      }),
      onPtyExit((event) => {
        if (event.session_id !== sessionId) return;
        output.flushNow();
        term.write(`\r\n\x1b[90m${exitedText()}\x1b[0m\r\n`);
      }),
      // The session runs on; what it shows from here is not in its log.
      onPtyLogFailed((event) => {
        if (event.session_id !== sessionId) return;
        const line = event.limit_reached ? logFullText?.() : logFailedText?.(event.error);
        if (!line) return;
        output.flushNow();
        term.write(`\r\n\x1b[33m${line}\x1b[0m\r\n`);
      }),
    ]);
    if (gone) {
      listening.forEach((stop) => stop());
      return;
    }
    stops.push(...listening);
    try {
      await ptySpawn(cwd, sessionId, env);
    } catch (error) {
      if (!gone) term.write(`\r\n\x1b[31mTerminal start failed: ${String(error)}\x1b[0m\r\n`);
      return;
    }
    // The pane's size went out when its box was first laid out, which may be
    // before the shell existed; the pseudo terminal starts at 80x24 and the
    // shell would lay out its lines for that until the next resize.
    if (!gone) ptyResize(sessionId, term.cols, term.rows).catch(() => undefined);
  };
  void start();

  return () => {
    gone = true;
    output.cancel();
    input.dispose();
    binary.dispose();
    stops.forEach((stop) => stop());
    const kill = ptyKill(sessionId).catch(() => undefined);
    pendingKills.set(sessionId, kill);
    void kill.then(() => {
      if (pendingKills.get(sessionId) === kill) pendingKills.delete(sessionId);
    });
  };
}
