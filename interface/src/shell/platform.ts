// The page's door to the native side. The same code runs in the program's own
// window (custom scheme, events pushed by the shell) and in headless serve mode
// (plain HTTP, events as server-sent events); only the transport differs.

interface NativeBootstrap {
  token: string;
  backend: 'window';
  deliver?: (event: string, payloadJson: string) => void;
}

declare global {
  interface Window {
    __VELSOR__?: NativeBootstrap;
    /** Called by the window shell before the window closes. */
    __VELSOR_BEFORE_CLOSE__?: () => Promise<unknown>;
  }
}

export type EventCallback<T> = (event: { event: string; payload: T }) => void;
export type UnlistenFn = () => void;

function bootstrap(): NativeBootstrap | undefined {
  return typeof window === 'undefined' ? undefined : window.__VELSOR__;
}

export function isNativeWindow(): boolean {
  return bootstrap()?.backend === 'window';
}

async function post(path: string, args: unknown): Promise<unknown> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  const token = bootstrap()?.token;
  if (token) headers.Authorization = `Bearer ${token}`;
  let response: Response;
  try {
    response = await fetch(path, {
      method: 'POST',
      headers,
      body: JSON.stringify(args ?? {}),
      credentials: 'same-origin',
    });
  } catch (cause) {
    throw String(cause instanceof Error ? cause.message : cause);
  }
  const text = await response.text();
  let value: unknown;
  try {
    value = text === '' ? null : JSON.parse(text);
  } catch {
    value = text;
  }
  if (!response.ok) throw typeof value === 'string' ? value : JSON.stringify(value);
  return value;
}

let firstCall = true;

/** Calls a native command; rejects with the command's error text unchanged. */
export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const reply = post(`/ipc/${encodeURIComponent(command)}`, args) as Promise<T>;
  if (firstCall && typeof performance !== 'undefined' && performance.mark) {
    // Start-up figures are read from these marks (bench/startup.mjs).
    firstCall = false;
    performance.mark('velsor:first-command');
    reply.finally(() => performance.mark('velsor:first-reply')).catch(() => {});
  }
  return reply;
}

/** Calls one of the shell's own services (checked against its capability table). */
export function shellService<T = unknown>(service: string, operation: string, args?: Record<string, unknown>): Promise<T> {
  return invoke<T>(`plugin:${service}|${operation}`, args);
}

// ---- events ---------------------------------------------------------------

const listeners = new Map<string, Set<EventCallback<unknown>>>();
let source: EventSource | undefined;
const sourceEvents = new Set<string>();

function deliver(event: string, payload: unknown) {
  const set = listeners.get(event);
  if (!set) return;
  for (const callback of [...set]) {
    try {
      callback({ event, payload });
    } catch (error) {
      console.error(error);
    }
  }
}

function ensureTransport(event: string) {
  const boot = bootstrap();
  if (boot?.backend === 'window') {
    boot.deliver = (name, json) => deliver(name, JSON.parse(json));
    return;
  }
  if (typeof EventSource === 'undefined') return;
  if (!source) source = new EventSource('/events', { withCredentials: true });
  if (!sourceEvents.has(event)) {
    sourceEvents.add(event);
    source.addEventListener(event, (message) => {
      const data = (message as MessageEvent<string>).data;
      deliver(event, data === '' ? null : JSON.parse(data));
    });
  }
}

/** Listens for a native event; the returned function stops listening. */
export async function listen<T>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  const entry = callback as EventCallback<unknown>;
  set.add(entry);
  ensureTransport(event);
  return () => {
    set!.delete(entry);
  };
}

// ---- dialogs --------------------------------------------------------------

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface MessageOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
}

export const dialog = {
  /** A path, a list of paths (multiple), or null when cancelled. */
  open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
    return shellService('dialog', 'open', { options });
  },
  save(options: SaveDialogOptions = {}): Promise<string | null> {
    return shellService('dialog', 'save', { options });
  },
  message(message: string, options: MessageOptions = {}): Promise<void> {
    return shellService('dialog', 'message', { message, title: options.title, kind: options.kind });
  },
  ask(message: string, options: MessageOptions = {}): Promise<boolean> {
    return shellService('dialog', 'ask', { message, title: options.title, kind: options.kind });
  },
  confirm(message: string, options: MessageOptions = {}): Promise<boolean> {
    return shellService('dialog', 'confirm', { message, title: options.title, kind: options.kind });
  },
};

// The page's alert and confirm become the native dialogs; confirm answers with a
// promise, so every caller awaits it.
export function installNativeAlertAndConfirm() {
  if (typeof window === 'undefined') return;
  const w = window as unknown as {
    alert: (message?: unknown) => Promise<void>;
    confirm: (message?: unknown) => Promise<boolean>;
  };
  w.alert = (message?: unknown) => dialog.message(String(message ?? ''));
  w.confirm = (message?: unknown) => dialog.confirm(String(message ?? ''));
}

/** Waits for the (asynchronous) native confirmation. */
export async function confirmAsync(message: string): Promise<boolean> {
  return Boolean(await (window.confirm as unknown as (m: string) => Promise<boolean> | boolean)(message));
}

// ---- paths and local files -----------------------------------------------

export function homeDir(): Promise<string> {
  return shellService('path', 'resolve_directory', { directory: 'home' });
}

/** URL under which the page may load a local file (images, PDFs). */
export function convertFileSrc(path: string): string {
  const encoded = encodeURIComponent(path);
  return isNativeWindow() ? `asset://localhost/${encoded}` : `/asset/${encoded}`;
}

// ---- updater and process ---------------------------------------------------

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

export interface Update extends UpdateInfo {
  downloadAndInstall(onProgress?: (downloaded: number, total: number | null) => void): Promise<void>;
}

/** The newer release, or null when there is none (or no signing key is configured). */
export async function checkForUpdate(): Promise<Update | null> {
  const info = await shellService<UpdateInfo | null>('updater', 'check');
  if (!info) return null;
  return {
    ...info,
    downloadAndInstall: async () => {
      await shellService('updater', 'download_and_install', { version: info.version });
    },
  };
}

export function relaunch(): Promise<void> {
  return shellService('process', 'restart');
}

export function exitApp(code = 0): Promise<void> {
  return shellService('process', 'exit', { code });
}

/**
 * Runs `handler` when the user closes the window, before the program stops; the
 * shell waits for it (at most about 3 s), so pending work can be saved. The
 * hook is the page global `__VELSOR_BEFORE_CLOSE__`, which the shell calls.
 */
export function onCloseRequested(handler: () => Promise<unknown> | unknown): () => void {
  if (typeof window === 'undefined') return () => {};
  const entry = async () => {
    await handler();
    return true;
  };
  window.__VELSOR_BEFORE_CLOSE__ = entry;
  return () => {
    if (window.__VELSOR_BEFORE_CLOSE__ === entry) delete window.__VELSOR_BEFORE_CLOSE__;
  };
}
