// The page's door to the native side. The same code runs in the program's own
// window (custom scheme, events pushed by the shell) and in headless serve mode
// (plain HTTP, events as server-sent events); only the transport differs.

interface NativeBootstrap {
  token: string;
  backend: 'window';
  /**
   * Called by the window shell with the events queued since its last call, in
   * order: a JSON array of [name, payload, bytes key or null, byte count], and
   * the bytes of all of them joined, in base64. The shell counts the events as
   * taken when the returned promise (if any) settles.
   */
  deliverBatch?: (events: string, bytes: string) => Promise<unknown> | undefined;
}

declare global {
  interface Window {
    __VELSOR__?: NativeBootstrap;
    /** The window's message channels to the shell (WebKit's script message handlers). */
    webkit?: { messageHandlers?: Record<string, { postMessage(value: unknown): void } | undefined> };
    /** Called by the window shell before the window closes. */
    __VELSOR_BEFORE_CLOSE__?: (restart?: boolean) => Promise<unknown>;
  }
}

/**
 * A listener may return a promise to hold back the sender: in the window, its
 * events count as taken only once that settles (a terminal that cannot keep up
 * slows the program writing to it, rather than piling up its output).
 */
export type EventCallback<T> = (event: { event: string; payload: T }) => unknown;
export type UnlistenFn = () => void;

function bootstrap(): NativeBootstrap | undefined {
  return typeof window === 'undefined' ? undefined : window.__VELSOR__;
}

export function isNativeWindow(): boolean {
  return bootstrap()?.backend === 'window';
}

// In serve mode the run's token comes with the printed address (?token=). The
// page keeps it itself, for this tab only, and sends it as a header: the cookie
// set with it reaches every server on 127.0.0.1, whatever its port.
const tokenKey = 'velsor-run-token';
let servedToken: string | null | undefined;

function runToken(): string | undefined {
  const own = bootstrap()?.token;
  if (own) return own;
  if (servedToken === undefined) servedToken = takeServedToken();
  return servedToken ?? undefined;
}

function takeServedToken(): string | null {
  if (typeof window === 'undefined') return null;
  const url = new URL(window.location.href);
  const fromAddress = url.searchParams.get('token');
  try {
    if (fromAddress) {
      window.sessionStorage.setItem(tokenKey, fromAddress);
      // Out of the address bar and the history, so it is never shown or shared.
      url.searchParams.delete('token');
      window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
      return fromAddress;
    }
    return window.sessionStorage.getItem(tokenKey);
  } catch {
    return fromAddress;
  }
}

// Taken at once, so the address shows no token even before the first call.
if (typeof window !== 'undefined' && !bootstrap()) runToken();

function authorization(): Record<string, string> {
  const token = runToken();
  return token ? { Authorization: `Bearer ${token}` } : {};
}

async function request(path: string, body: string | Uint8Array<ArrayBuffer>, extra: Record<string, string> = {}): Promise<Response> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json', ...authorization(), ...extra };
  try {
    return await fetch(path, {
      method: 'POST',
      headers,
      body,
      credentials: 'same-origin',
    });
  } catch (cause) {
    throw String(cause instanceof Error ? cause.message : cause);
  }
}

/**
 * A call's byte array whose text is larger than this goes as several requests
 * of at most this size: WebKit takes about a second to hand one 60 MB request
 * body to the program, and well under half of that for the same bytes in 4 MB
 * requests.
 */
export const BODY_PIECE_BYTES = 4 * 1024 * 1024;
let piecedCalls = 0;

async function post(path: string, body: string | Uint8Array<ArrayBuffer>): Promise<unknown> {
  return readReply(await request(path, body));
}

/**
 * Pieces on their way at once. A piece's request spends most of its time
 * crossing to the program, and one at a time the next waited for it: two at
 * once took a 17 MB file over in half the time.
 */
const PIECES_IN_FLIGHT = 2;
// The program's answer to a piece that came before one sent ahead of it.
const OUT_OF_ORDER = 'arrived out of order';

/**
 * Sends a body that comes in pieces: one piece whole, several in order as
 * requests that say where they belong; the program runs the call once the last
 * is in, and answers it on the last piece's request. Pieces arrive in the order
 * they were sent; should they ever not, the program refuses the call without
 * running it, and it is sent again a piece at a time.
 */
async function postPieces(path: string, pieces: () => Iterator<Uint8Array<ArrayBuffer>>): Promise<unknown> {
  try {
    return await postPiecesOnce(path, pieces(), PIECES_IN_FLIGHT);
  } catch (error) {
    if (!String(error).includes(OUT_OF_ORDER)) throw error;
    return postPiecesOnce(path, pieces(), 1);
  }
}

/** The pieces as requests, `inFlight` of them on their way at once, each made while those before it travel. */
async function postPiecesOnce(path: string, pieces: Iterator<Uint8Array<ArrayBuffer>>, inFlight: number): Promise<unknown> {
  let current = pieces.next();
  let next = pieces.next();
  if (next.done) return post(path, current.value);
  const id = `${Date.now().toString(36)}-${++piecedCalls}`;
  const travelling: Promise<unknown>[] = [];
  for (let index = 0; ; index++) {
    const place = `${id} ${index} ${next.done ? 'last' : 'more'}`;
    const sent = request(path, current.value, { 'X-Velsor-Piece': place }).then(readReply);
    sent.catch(() => {});
    if (next.done) {
      await Promise.all(travelling);
      return sent;
    }
    travelling.push(sent);
    current = next;
    next = pieces.next();
    if (travelling.length >= inFlight) await travelling.shift();
  }
}

/** The reply's JSON value; a failed call's rejects with its error text. */
async function readReply(response: Response): Promise<unknown> {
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

/**
 * Decodes a JSON string literal that arrives in pieces of any size: feed it
 * each piece of the reply's text; it returns the characters decoded so far
 * and keeps an escape cut in half for the next piece. `end` checks that the
 * literal closed and nothing but white space followed, and throws otherwise.
 */
export function jsonStringDecoder(): { push(piece: string): string; end(): void } {
  let pending = '';
  let state: 'before' | 'inside' | 'after' = 'before';
  const malformed = () => new SyntaxError('the reply is not one JSON string');
  return {
    push(piece) {
      let text = pending + piece;
      pending = '';
      if (state === 'before') {
        const start = text.search(/\S/);
        if (start < 0) return '';
        if (text[start] !== '"') throw malformed();
        state = 'inside';
        text = text.slice(start + 1);
      }
      if (state === 'after') {
        if (/\S/.test(text)) throw malformed();
        return '';
      }
      // The closing quote is the first one no backslash escapes.
      let close = -1;
      for (let at = text.indexOf('"'); at >= 0; at = text.indexOf('"', at + 1)) {
        let slashes = 0;
        while (at - 1 - slashes >= 0 && text.charCodeAt(at - 1 - slashes) === 0x5c) slashes++;
        if (slashes % 2 === 0) {
          close = at;
          break;
        }
      }
      let body = text;
      if (close >= 0) {
        if (/\S/.test(text.slice(close + 1))) throw malformed();
        state = 'after';
        body = text.slice(0, close);
      } else {
        // An escape cut by the piece's end waits for the rest of it.
        const last = body.lastIndexOf('\\', body.length - 1);
        if (last >= 0 && last >= body.length - 6) {
          let slashes = 1;
          while (last - slashes >= 0 && body.charCodeAt(last - slashes) === 0x5c) slashes++;
          const escapeLength = body[last + 1] === 'u' ? 6 : 2;
          if (slashes % 2 === 1 && last + escapeLength > body.length) {
            pending = body.slice(last);
            body = body.slice(0, last);
          }
        }
      }
      return body === '' ? '' : (JSON.parse(`"${body}"`) as string);
    },
    end() {
      if (state !== 'after') throw new SyntaxError('the reply ended before its text did');
    },
  };
}

/**
 * Calls a command whose result is a text, handing `onStart` the text's start
 * once `startChars` of it have arrived while the rest still streams in (the
 * reading waits for the promise it may return); the promise gives the whole
 * text. A failed call rejects with the command's error text, as `invoke`
 * does, and so does a reply cut short: only a whole text resolves.
 */
export async function invokeForText(
  command: string,
  args: Record<string, unknown>,
  startChars: number,
  onStart: (start: string) => Promise<unknown> | void,
): Promise<string> {
  const response = await request(`/ipc/${encodeURIComponent(command)}`, JSON.stringify(args));
  if (!response.ok || !response.body) return readReply(response) as Promise<string>;
  const reader = response.body.getReader();
  const bytes = new TextDecoder();
  const literal = jsonStringDecoder();
  let text = '';
  // Once the start is handed over, the rest is only gathered: decoding it
  // piece by piece would take the page from painting that start.
  const rest: Uint8Array[] = [];
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      if (rest.length > 0 || text.length >= startChars) {
        rest.push(value);
        continue;
      }
      text += literal.push(bytes.decode(value, { stream: true }));
      if (text.length >= startChars) await onStart(text);
    }
    const gathered = new Uint8Array(rest.reduce((sum, piece) => sum + piece.length, 0));
    rest.reduce((at, piece) => (gathered.set(piece, at), at + piece.length), 0);
    text += literal.push(bytes.decode(gathered));
    literal.end();
  } catch (cause) {
    void reader.cancel().catch(() => {});
    throw String(cause instanceof Error ? cause.message : cause);
  }
  return text;
}

let firstCall = true;

/** Calls a native command; rejects with the command's error text unchanged. */
export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return send<T>(command, JSON.stringify(args ?? {}));
}

// Each byte value's text with the comma before it (",7", ",255"), packed four
// characters to a number from the lowest byte up, and its length: a piece is
// written four characters a value, from a table, and moved on by the length.
const VALUE_TEXT = new Uint32Array(256);
const VALUE_LENGTH = new Uint8Array(256);
for (let value = 0; value < 256; value++) {
  const text = `,${value}`;
  for (let i = 0; i < text.length; i++) VALUE_TEXT[value] |= text.charCodeAt(i) << (8 * i);
  VALUE_LENGTH[value] = text.length;
}

/**
 * The JSON text of `args` with `key` set to `bytes` as an array of numbers, as
 * UTF-8 bytes, in pieces of at most `pieceBytes` (the first holds at least the
 * text before the numbers). The numbers are written digit by digit: a file of
 * many megabytes as a value of numbers, or as one string, costs seconds and
 * several times its size in memory.
 */
export function* jsonWithByteArrayPieces(
  args: Record<string, unknown>,
  key: string,
  bytes: Uint8Array,
  pieceBytes: number,
): Generator<Uint8Array<ArrayBuffer>> {
  const head = JSON.stringify(args).slice(0, -1);
  const prefix = new TextEncoder().encode(`${head}${head === '{' ? '' : ','}${JSON.stringify(key)}:[`);
  // A value takes at most four bytes of text with its comma.
  const perPiece = Math.max(1, Math.floor((pieceBytes - prefix.length - 2) / 4));
  for (let start = 0; ; start += perPiece) {
    const end = Math.min(bytes.length, start + perPiece);
    const first = start === 0 ? prefix.length : 0;
    // Room for every value at four bytes, the closing "]}", and the three
    // bytes past the end that writing the last value four at a time may touch.
    const out = new Uint8Array(first + 4 * (end - start) + 2 + 3);
    if (start === 0) out.set(prefix);
    let at = first;
    let from = start;
    if (start === 0 && end > 0) {
      // The first value has no comma before it.
      const text = VALUE_TEXT[bytes[0]] >>> 8;
      out[at] = text;
      out[at + 1] = text >>> 8;
      out[at + 2] = text >>> 16;
      at += VALUE_LENGTH[bytes[0]] - 1;
      from = 1;
    }
    for (let i = from; i < end; i++) {
      const value = bytes[i];
      const text = VALUE_TEXT[value];
      out[at] = text;
      out[at + 1] = text >>> 8;
      out[at + 2] = text >>> 16;
      out[at + 3] = text >>> 24;
      at += VALUE_LENGTH[value];
    }
    const last = end === bytes.length;
    if (last) {
      out[at++] = 0x5d;
      out[at++] = 0x7d;
    }
    yield out.subarray(0, at);
    if (last) return;
  }
}

/** The whole of that text in one piece. */
export function jsonWithByteArray(args: Record<string, unknown>, key: string, bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  return jsonWithByteArrayPieces(args, key, bytes, Infinity).next().value as Uint8Array<ArrayBuffer>;
}

/** Calls a native command whose argument `key` is a byte array (`args` plus `key`: the bytes as numbers). */
export function invokeWithBytes<T = unknown>(command: string, args: Record<string, unknown>, key: string, bytes: Uint8Array): Promise<T> {
  return send<T>(command, () => jsonWithByteArrayPieces(args, key, bytes, BODY_PIECE_BYTES));
}

function send<T>(command: string, body: string | (() => Iterator<Uint8Array<ArrayBuffer>>)): Promise<T> {
  const path = `/ipc/${encodeURIComponent(command)}`;
  const reply = (typeof body === 'string' ? post(path, body) : postPieces(path, body)) as Promise<T>;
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
let streaming = false;

function deliver(event: string, payload: unknown, holds?: Promise<unknown>[]) {
  const set = listeners.get(event);
  if (!set) return;
  for (const callback of [...set]) {
    try {
      const hold = callback({ event, payload });
      if (holds && hold instanceof Promise) holds.push(hold);
    } catch (error) {
      console.error(error);
    }
  }
}

type BatchEntry = [name: string, payload: Record<string, unknown> | null, bytesKey: string | null, byteCount: number];

const fromBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;

export function decodeBase64(text: string): Uint8Array {
  if (fromBase64) return fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** Hands a batch from the window shell to the listeners; a byte field arrives as a Uint8Array. */
export function deliverBatch(events: string, bytes: string): Promise<unknown> | undefined {
  const entries = JSON.parse(events) as BatchEntry[];
  const all = bytes === '' ? new Uint8Array(0) : decodeBase64(bytes);
  const holds: Promise<unknown>[] = [];
  let at = 0;
  for (const [name, payload, bytesKey, byteCount] of entries) {
    if (bytesKey !== null && payload) {
      payload[bytesKey] = all.subarray(at, at + byteCount);
      at += byteCount;
    }
    deliver(name, payload, holds);
  }
  return holds.length === 0 ? undefined : Promise.allSettled(holds);
}

export interface StreamedEvent {
  event: string;
  data: string;
}

/**
 * Reads server-sent events from text that arrives in arbitrary pieces: feed it
 * each piece; it returns the events completed so far and keeps the rest.
 */
export function eventStreamParser(): (chunk: string) => StreamedEvent[] {
  let pending = '';
  return (chunk) => {
    pending += chunk;  // the program's own server ends lines with \n only
    const events: StreamedEvent[] = [];
    let end: number;
    while ((end = pending.indexOf('\n\n')) >= 0) {
      const block = pending.slice(0, end);
      pending = pending.slice(end + 2);
      let event = 'message';
      const data: string[] = [];
      for (const line of block.split('\n')) {
        if (line === '' || line.startsWith(':')) continue;
        const colon = line.indexOf(':');
        const field = colon < 0 ? line : line.slice(0, colon);
        let value = colon < 0 ? '' : line.slice(colon + 1);
        if (value.startsWith(' ')) value = value.slice(1);
        if (field === 'event') event = value;
        else if (field === 'data') data.push(value);
      }
      if (data.length > 0) events.push({ event, data: data.join('\n') });
    }
    return events;
  };
}

// EventSource cannot send a header, so serve mode reads /events with fetch and
// opens it again whenever it ends.
async function streamEvents() {
  for (;;) {
    try {
      const response = await fetch('/events', { headers: authorization(), credentials: 'same-origin', cache: 'no-store' });
      if (response.ok && response.body) {
        const reader = response.body.getReader();
        const decoder = new TextDecoder();
        const parse = eventStreamParser();
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          for (const { event, data } of parse(decoder.decode(value, { stream: true })))
            deliver(event, data === '' ? null : JSON.parse(data));
        }
      }
    } catch (error) {
      console.error(error);
    }
    await new Promise((resume) => setTimeout(resume, 1000));
  }
}

function ensureTransport() {
  const boot = bootstrap();
  if (boot?.backend === 'window') {
    boot.deliverBatch = deliverBatch;
    return;
  }
  if (streaming || typeof fetch === 'undefined' || typeof TextDecoder === 'undefined') return;
  streaming = true;
  void streamEvents();
}

/** Listens for a native event; the returned function stops listening. */
export async function listen<T>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  const entry = callback as EventCallback<unknown>;
  set.add(entry);
  ensureTransport();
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
 * shell waits for it (at most about 3 s), so pending work can be saved. A
 * handler that gives false keeps the window open: it then asks the user
 * itself and closes through `close` (exiting, or restarting when the shell
 * was restarting). The hook is the page global `__VELSOR_BEFORE_CLOSE__`,
 * which the shell calls.
 */
export function onCloseRequested(handler: (close: () => void) => Promise<unknown> | unknown): () => void {
  if (typeof window === 'undefined') return () => {};
  const entry = async (restart?: boolean) => {
    const close = () => void (restart ? relaunch() : exitApp());
    return (await handler(close)) !== false;
  };
  window.__VELSOR_BEFORE_CLOSE__ = entry;
  return () => {
    if (window.__VELSOR_BEFORE_CLOSE__ === entry) delete window.__VELSOR_BEFORE_CLOSE__;
  };
}
