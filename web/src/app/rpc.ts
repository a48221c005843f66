// The one module that talks to the native core. Inside the desktop window the page and /rpc
// share the private scheme's origin and no token is needed; under `quillon serve` the address
// carries "#k=TOKEN" once, which is kept for the tab's life and removed from the address so
// it is neither bookmarked nor shown.

const TOKEN_KEY = 'quillon.rpc.token';

let token: string | null = null;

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

/** Calls one operation of the core. Rejects with RpcError when the core refuses. */
export async function rpc<T = unknown>(method: string, params: Record<string, unknown> = {}): Promise<T> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers['X-Quillon-Token'] = token;
  const response = await fetch('/rpc', {
    method: 'POST',
    headers,
    body: JSON.stringify({ method, params }),
    cache: 'no-store',
  });
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    throw new RpcError('bad_answer', `${method}: the answer was not JSON (status ${response.status})`);
  }
  const record = (body ?? {}) as { result?: unknown; error?: { code?: unknown; message?: unknown } };
  if (!response.ok || record.error) {
    const code = typeof record.error?.code === 'string' ? record.error.code : String(response.status);
    const message = typeof record.error?.message === 'string' ? record.error.message : response.statusText;
    throw new RpcError(code, `${method}: ${message}`);
  }
  return record.result as T;
}
