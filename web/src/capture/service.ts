// Client of the hosted service (sign-up, transcription) and of sign-in through the hosted
// authentication service. Refusals come back as result records; network failures during
// sign-in and transcription are turned into the same texts so no screen stays busy.
import type { SupabaseClient } from '@supabase/supabase-js';
import { accountServiceAddress, serviceBaseAddress } from '../app/config';

export interface ServiceConfig {
  supabaseUrl?: string;
  supabaseAnonKey?: string;
  transcription?: { ready?: boolean; reason?: string };
}

export interface SignUpResult {
  ok: boolean;
  reason?: string;
}

export type LinkResult =
  | { ok: true; accountId: string; email?: string }
  | { ok: false; reason: string };

export type TranscriptionStart = { ok: true; jobId: string } | { ok: false; message: string };

export interface JobState {
  status: string;
  transcript?: string;
  message?: string;
}

export const SESSION_STORAGE_KEY = 'quillon.gate.session';

export const LINK_TEXTS = {
  notAnAddress: 'That does not look like the link from the email.',
  missingPart: 'That link is missing its sign-in part. Copy the whole link from the email.',
  unreachable: 'Sign-in is not reachable right now. Check the connection and try again.',
  expired: 'That link has expired or was already used. Ask for a fresh one.',
  otherAccount: 'That link belongs to a different email address.',
  refused: 'We could not open that workspace.',
} as const;

export const TRANSCRIPTION_TEXTS = {
  signIn: 'Sign in to your practice workspace to send audio for secure transcription.',
  notStarted: 'Transcription did not start.',
} as const;

async function jsonOrEmpty(response: Response): Promise<Record<string, unknown>> {
  try {
    const body: unknown = await response.json();
    return typeof body === 'object' && body !== null && !Array.isArray(body)
      ? (body as Record<string, unknown>)
      : {};
  } catch {
    return {};
  }
}

let configPromise: Promise<ServiceConfig | null> | null = null;

/** The service configuration, fetched once per page; every later call shares the outcome. */
export function fetchServiceConfig(): Promise<ServiceConfig | null> {
  if (!configPromise) {
    configPromise = (async () => {
      try {
        const response = await fetch(serviceBaseAddress() + '/api/config', { cache: 'no-store' });
        if (!response.ok) return null;
        const body: unknown = await response.json();
        if (typeof body !== 'object' || body === null || Array.isArray(body)) return null;
        return body as ServiceConfig;
      } catch {
        return null;
      }
    })();
  }
  return configPromise;
}

let clientPromise: Promise<SupabaseClient | null> | null = null;

/** The authentication client, made once from the service configuration, or nothing. */
export function getAuthClient(): Promise<SupabaseClient | null> {
  if (!clientPromise) {
    clientPromise = (async () => {
      const config = await fetchServiceConfig();
      if (!config || typeof config.supabaseUrl !== 'string' || typeof config.supabaseAnonKey !== 'string') {
        return null;
      }
      if (!config.supabaseUrl || !config.supabaseAnonKey) return null;
      try {
        // Loaded on demand: the welcome screen draws without waiting for the client library.
        const { createClient } = await import('@supabase/supabase-js');
        return createClient(config.supabaseUrl, config.supabaseAnonKey, {
          auth: {
            persistSession: true,
            autoRefreshToken: true,
            detectSessionInUrl: false,
            storageKey: SESSION_STORAGE_KEY,
          },
        });
      } catch (error) {
        console.warn('authentication client could not be made', error);
        return null;
      }
    })();
  }
  return clientPromise;
}

async function currentSession() {
  const client = await getAuthClient();
  if (!client) return null;
  try {
    const { data } = await client.auth.getSession();
    return data.session ?? null;
  } catch {
    return null;
  }
}

export async function getAccessToken(): Promise<string | null> {
  return (await currentSession())?.access_token ?? null;
}

export async function getSignedInEmail(): Promise<string | null> {
  return (await currentSession())?.user?.email ?? null;
}

/** Asks the hosted service to e-mail a sign-in link. A network failure rejects. */
export async function startSignUp(fields: {
  name: string;
  email: string;
  practice: string;
  seats: '1-2' | '3+';
  ref: string | null;
}): Promise<SignUpResult> {
  const response = await fetch(serviceBaseAddress() + '/api/start', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      name: fields.name,
      email: fields.email,
      practice: fields.practice,
      seats: fields.seats,
      ref: fields.ref,
    }),
  });
  const body = await jsonOrEmpty(response);
  return {
    ok: response.ok && body.ok === true,
    reason: typeof body.reason === 'string' ? body.reason : undefined,
  };
}

/** Redeems an e-mailed sign-in link (pasted, or the page address at start). */
export async function redeemSignInLink(link: string): Promise<LinkResult> {
  let url: URL;
  try {
    url = new URL(link.trim());
  } catch {
    return { ok: false, reason: LINK_TEXTS.notAnAddress };
  }
  const tokenHash = url.searchParams.get('t');
  const accountId = url.searchParams.get('account');
  if (!tokenHash || !accountId) return { ok: false, reason: LINK_TEXTS.missingPart };

  const client = await getAuthClient();
  if (!client) return { ok: false, reason: LINK_TEXTS.unreachable };

  let accessToken: string | undefined;
  let email: string | undefined;
  try {
    const { data, error } = await client.auth.verifyOtp({ token_hash: tokenHash, type: 'magiclink' });
    if (error) {
      // The library reports an unreachable service as an error too; only an answer from the
      // service means the link itself was refused.
      if (isNetworkError(error)) return { ok: false, reason: LINK_TEXTS.unreachable };
      return { ok: false, reason: LINK_TEXTS.expired };
    }
    const session = data.session ?? (await client.auth.getSession()).data.session;
    accessToken = session?.access_token;
    email = session?.user?.email ?? data.user?.email ?? undefined;
  } catch {
    return { ok: false, reason: LINK_TEXTS.unreachable };
  }
  if (!accessToken) return { ok: false, reason: LINK_TEXTS.expired };

  let response: Response;
  try {
    response = await fetch(accountServiceAddress() + '/gate/accept', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + accessToken },
      body: JSON.stringify({ account_id: accountId }),
    });
  } catch {
    // Leave no session behind for an account that was never accepted.
    await signOutQuietly(client);
    return { ok: false, reason: LINK_TEXTS.unreachable };
  }
  if (!response.ok) {
    const body = await jsonOrEmpty(response);
    await signOutQuietly(client);
    return {
      ok: false,
      reason: body.reason === 'not_your_account' ? LINK_TEXTS.otherAccount : LINK_TEXTS.refused,
    };
  }
  return email ? { ok: true, accountId, email } : { ok: true, accountId };
}

function isNetworkError(error: { name?: string; status?: number }): boolean {
  return error.name === 'AuthRetryableFetchError' || error.status === 0;
}

async function signOutQuietly(client: SupabaseClient) {
  try {
    await client.auth.signOut({ scope: 'local' });
  } catch {
    // signOut with local scope removes the stored session even when the service is gone.
  }
  try {
    window.localStorage.removeItem(SESSION_STORAGE_KEY);
  } catch {
    // nothing stored, or storage refused: either way no session remains readable
  }
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

/** Halves go upward, as the service expects whole seconds. */
export function wholeSeconds(seconds: number): number {
  return Math.floor(seconds + 0.5);
}

/** Sends a recording to the hosted transcription service as a job. */
export async function submitTranscription(audio: Blob, seconds: number): Promise<TranscriptionStart> {
  const token = await getAccessToken();
  if (!token) return { ok: false, message: TRANSCRIPTION_TEXTS.signIn };
  const bytes = new Uint8Array(await audio.arrayBuffer());
  const dataAddress = 'data:' + (audio.type || 'application/octet-stream') + ';base64,' + toBase64(bytes);
  let response: Response;
  try {
    response = await fetch(serviceBaseAddress() + '/api/transcribe', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
      body: JSON.stringify({ audio: dataAddress, duration: wholeSeconds(seconds) }),
    });
  } catch {
    return { ok: false, message: TRANSCRIPTION_TEXTS.notStarted };
  }
  const body = await jsonOrEmpty(response);
  if (response.ok && typeof body.jobId === 'string') return { ok: true, jobId: body.jobId };
  return {
    ok: false,
    message: typeof body.message === 'string' && body.message ? body.message : TRANSCRIPTION_TEXTS.notStarted,
  };
}

/** Reads a transcription job. The response status is not looked at; the body decides. */
export async function pollTranscription(jobId: string): Promise<JobState> {
  const token = (await getAccessToken()) ?? '';
  try {
    const response = await fetch(
      serviceBaseAddress() + '/api/transcribe?job=' + encodeURIComponent(jobId),
      { headers: { Authorization: 'Bearer ' + token }, cache: 'no-store' },
    );
    const body: unknown = await response.json();
    if (typeof body !== 'object' || body === null || Array.isArray(body)) return { status: 'FAILED' };
    const record = body as Record<string, unknown>;
    return {
      status: typeof record.status === 'string' ? record.status : 'FAILED',
      transcript: typeof record.transcript === 'string' ? record.transcript : undefined,
      message: typeof record.message === 'string' ? record.message : undefined,
    };
  } catch {
    return { status: 'FAILED' };
  }
}
