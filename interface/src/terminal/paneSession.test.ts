import { describe, expect, it, vi } from 'vitest';
import type { Terminal } from '@xterm/xterm';
import { connectSession } from './paneSession';

const native = vi.hoisted(() => ({
  onPtyData: vi.fn(async () => () => undefined),
  onPtyExit: vi.fn(async () => () => undefined),
  onPtyLogFailed: vi.fn(async (_handler: (event: { session_id: string; error: string; limit_reached?: boolean }) => void) => () => undefined),
  ptySpawn: vi.fn(),
  ptyWrite: vi.fn(async () => null),
  ptyResize: vi.fn(async () => null),
  ptyKill: vi.fn(async () => null),
}));
vi.mock('../shell/commands', () => native);

// What of xterm.js the session uses: its size, its output and its input.
function fakeTerminal(cols: number, rows: number) {
  const written: string[] = [];
  const term = {
    cols,
    rows,
    write: (data: string | Uint8Array) => written.push(typeof data === 'string' ? data : new TextDecoder().decode(data)),
    onData: () => ({ dispose: () => undefined }),
    onBinary: () => ({ dispose: () => undefined }),
  };
  return { term: term as unknown as Terminal, written };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('pane session start', () => {
  it('gives the new shell the pane size, even when the pane measured itself before the shell existed', async () => {
    let started!: () => void;
    native.ptySpawn.mockImplementation(() => new Promise<null>((resolve) => (started = () => resolve(null))));
    const { term } = fakeTerminal(107, 9);
    const stop = connectSession(term, { sessionId: 's1', cwd: '/w', env: [], exitedText: () => '' });
    await settle();
    expect(native.ptySpawn).toHaveBeenCalledWith('/w', 's1', []);
    // The pane's own resize went out now and found no session; the shell is at 80x24.
    expect(native.ptyResize).not.toHaveBeenCalled();
    started();
    await settle();
    expect(native.ptyResize).toHaveBeenCalledWith('s1', 107, 9);
    stop();
  });

  it('sends no size after a failed start, and says why it failed', async () => {
    native.ptyResize.mockClear();
    native.ptySpawn.mockRejectedValueOnce('Maximum 20 terminals allowed');
    const { term, written } = fakeTerminal(80, 24);
    const stop = connectSession(term, { sessionId: 's2', cwd: '/w', env: [], exitedText: () => '' });
    await settle();
    await settle();
    expect(native.ptyResize).not.toHaveBeenCalled();
    expect(written.join('')).toContain('Terminal start failed: Maximum 20 terminals allowed');
    stop();
  });

  it('starts no shell with a provider value that could not be read back, and says why', async () => {
    native.ptySpawn.mockClear();
    const why = "Cannot read the protected value of 'TOKEN': the secret store does not hold it";
    const { term, written } = fakeTerminal(80, 24);
    const env = [{ key: 'A', value: '1' }, { key: 'TOKEN', value: '', unreadable: why }];
    const stop = connectSession(term, { sessionId: 's3', cwd: '/w', env, exitedText: () => '' });
    await settle();
    expect(native.ptySpawn).not.toHaveBeenCalled();
    expect(written.join('')).toContain(`Terminal start failed: ${why}`);
    stop();
  });
});

describe('pane session log', () => {
  it("writes a line of its own when its session's log could not be written, and none for another session", async () => {
    native.ptySpawn.mockResolvedValue(null);
    const { term, written } = fakeTerminal(80, 24);
    const stop = connectSession(term, {
      sessionId: 'logged',
      cwd: '/w',
      env: [],
      exitedText: () => '',
      logFailedText: (error) => `log failed: ${error}`,
      logFullText: () => 'log at its cap',
    });
    await settle();
    const tell = native.onPtyLogFailed.mock.calls.at(-1)![0];
    tell({ session_id: 'other', error: 'x' });
    tell({ session_id: 'logged', error: 'No space left on device (os error 28)' });
    expect(written.join('')).toContain('log failed: No space left on device (os error 28)');
    expect(written.join('')).not.toContain('log failed: x');
    expect(written.join('')).not.toContain('log at its cap');
    // A log at its cap is no failure to write: it says so in its own words.
    tell({ session_id: 'logged', error: 'Log file size limit exceeded', limit_reached: true });
    expect(written.join('')).toContain('log at its cap');
    expect(written.join('')).not.toContain('log failed: Log file size limit exceeded');
    stop();
  });
});
