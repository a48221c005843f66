import type { BridgeMethods } from './contract.gen';

// The one module that talks to the native core. Inside the desktop window the page and /rpc
// share the private scheme's origin and no token is needed; under `quillon serve` the address
// carries "#k=TOKEN" once, which is kept for the tab's life and removed from the address so
// it is neither bookmarked nor shown. A worker may import it too: nothing here touches the
// page until a function that is the page's own (the token, the shell) is called, and a
// worker, which cannot read the page's token, passes the page's headers along.

const TOKEN_KEY = 'quillon.rpc.token';

let token: string | null = null;

/** A refusal or failure of a bridge call: the core's error code and its message. */
export class RpcError extends Error {
  readonly code: string;
  constructor(code: string, message: string) {
    super(message);
    this.code = code;
    this.name = 'RpcError';
  }
}

function readSession(): string | null {
  try {
    return window.sessionStorage.getItem(TOKEN_KEY);
  } catch {
    return null;
  }
}

function writeSession(value: string) {
  try {
    window.sessionStorage.setItem(TOKEN_KEY, value);
  } catch {
    // A tab without session storage keeps the token in memory only; a reload then needs the
    // printed address again, which is the safe side to fail on.
  }
}

/**
 * The media type of a request with attached parts: its JSON on the first line, with the
 * length of each part in `attached`, then the parts' bytes; a parameter names a part as
 * `{ attached: index }`. Files go so, without Base64.
 */
export const ATTACHED_PARTS = 'application/x-quillon-parts';

/**
 * False in the desktop window: its web view cannot hand the program a request whose body is a
 * Blob (reading it brings the whole program down), so there a body must be bytes in memory.
 */
export function sendsBlobBodies(): boolean {
  return (window as { __QUILLON_SHELL__?: { kind?: unknown } }).__QUILLON_SHELL__?.kind !== 'desktop';
}

/** The headers of a bridge request, for code that sends one itself (a worker reading files). */
export function rpcHeaders(): Record<string, string> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers['X-Quillon-Token'] = token;
  return headers;
}

/** Takes the access token out of the address fragment, once, at start. */
export function adoptTokenFromAddress(): void {
  const hash = window.location.hash;
  const match = /(?:^#|&)k=([^&]+)/.exec(hash);
  if (match) {
    token = decodeURIComponent(match[1]);
    writeSession(token);
    const rest = hash
      .slice(1)
      .split('&')
      .filter((part) => part && !part.startsWith('k='))
      .join('&');
    const url = window.location.pathname + window.location.search + (rest ? '#' + rest : '');
    window.history.replaceState(window.history.state, '', url);
  } else {
    token = readSession();
  }
}

export type Method = keyof BridgeMethods;
export type ParamsOf<M extends Method> = BridgeMethods[M]['params'];
export type ResultOf<M extends Method> = BridgeMethods[M]['result'];
/** A method's parameters as an argument list: optional when the method takes none it needs. */
export type ParamsArg<M extends Method> = object extends ParamsOf<M> ? [params?: ParamsOf<M>] : [params: ParamsOf<M>];

/**
 * Calls one operation of the core, its name, parameters and answer typed by the bridge contract
 * (host/rpc/contract.json). Rejects with RpcError when the core refuses; the message is the
 * core's own ("params.name: expected string", "Visit 2 is finalized; …").
 */
export async function call<M extends Method>(method: M, ...[params]: ParamsArg<M>): Promise<ResultOf<M>> {
  return send(method, JSON.stringify({ method, params: params ?? {} }), rpcHeaders());
}

/**
 * Calls `method` with `parts` sent after the request's line as they are (ATTACHED_PARTS); a
 * parameter names part i as `{ attached: i }`. Files go so: as Base64 inside the JSON they cost
 * the program more to decode than to read. Parts read into memory go as one run of bytes,
 * which the desktop window's web view can hand over; with any Blob among them (a picked file,
 * streamed from disk by the browser) the body is a Blob, which only a page for which
 * sendsBlobBodies() holds may send. A worker passes the page's `headers` (rpcHeaders()).
 * Rejects with RpcError; its code is "unreachable" when the request could not be sent at all
 * (the program gone, or a file no longer readable).
 */
export async function callWithParts<M extends Method>(
  method: M,
  params: ParamsOf<M>,
  parts: (ArrayBuffer | Blob)[],
  headers: Record<string, string> = rpcHeaders(),
): Promise<ResultOf<M>> {
  const sizes = parts.map((part) => (part instanceof Blob ? part.size : part.byteLength));
  const line = JSON.stringify({ method, params, attached: sizes }) + '\n';
  const body = parts.some((part) => part instanceof Blob)
    ? new Blob([line, ...parts])
    : joined(new TextEncoder().encode(line), parts as ArrayBuffer[]);
  return send(method, body, { ...headers, 'Content-Type': ATTACHED_PARTS });
}

/** The request's line and the parts, read already, in one run of bytes. */
function joined(line: Uint8Array, parts: ArrayBuffer[]): Uint8Array<ArrayBuffer> {
  const body = new Uint8Array(line.length + parts.reduce((sum, part) => sum + part.byteLength, 0));
  body.set(line);
  let at = line.length;
  for (const part of parts) {
    body.set(new Uint8Array(part), at);
    at += part.byteLength;
  }
  return body;
}

async function send<M extends Method>(
  method: M,
  body: string | Uint8Array<ArrayBuffer> | Blob,
  headers: Record<string, string>,
): Promise<ResultOf<M>> {
  let response: Response;
  try {
    response = await fetch('/rpc', { method: 'POST', headers, body, cache: 'no-store' });
  } catch (failure) {
    throw new RpcError('unreachable', `${method}: the program did not answer (${String(failure)})`);
  }
  let answer: unknown;
  try {
    answer = await response.json();
  } catch {
    throw new RpcError('bad-answer', `${method}: the answer was not JSON (status ${response.status})`);
  }
  const record = (answer ?? {}) as { result?: unknown; error?: { code?: unknown; message?: unknown } };
  if (!response.ok || record.error) {
    const code = typeof record.error?.code === 'string' ? record.error.code : String(response.status);
    const message = typeof record.error?.message === 'string' ? record.error.message : response.statusText;
    throw new RpcError(code, message);
  }
  // The one place an answer takes its type: the contract states it and the tests hold the core
  // to it, answer by answer.
  return record.result as ResultOf<M>;
}

/** The methods that act on one workspace: they take its id as `wsId`. */
export type WorkspaceMethod = {
  [M in Method]: ParamsOf<M> extends { wsId: string } ? M : never;
}[Method];
export type WorkspaceParamsOf<M extends WorkspaceMethod> = Omit<ParamsOf<M>, 'wsId'>;
