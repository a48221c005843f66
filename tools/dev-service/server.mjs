#!/usr/bin/env node
// A stand-in for the hosted service and the authentication service, on loopback, with canned
// answers: enough to try sign-up, sign-in links and transcription without the real services.
//
//   node tools/dev-service/server.mjs [--port 8787]
//
// Sign-in links (open http://127.0.0.1:PORT/link/<case> to get one as text):
//   good        a link of the account "acct-fallowmere" for clinician@fallowmere.example
//   again       a second link of the same account
//   expired     a token the authentication service refuses
//   elsewhere   a good token whose account belongs to someone else ("not_your_account")
// POST /dev/state {"config": false} makes "/api/config" unavailable ({"config": true} undoes it);
// {"transcript": "..."} sets the text a transcription job answers with, and {"pollsBeforeDone": N}
// how many polls answer IN_PROGRESS first (2 unless set; null: the job never completes); both
// are taken by a job when it is submitted. GET /dev/jobs lists the jobs and their polls so far.
//
// It also stands in for a practice's own transcription server: POST /v1/audio/transcriptions
// takes the multipart form (file, model, response_format, prompt) with "Authorization: Bearer
// <key>" and answers {"text": <the transcript above>}. {"serverKey": "..."} sets the key it
// accepts (default "practice-key"; any other gets 401), {"serverDelayMs": N} delays the answer.
// GET /dev/uploads lists what it received: file name, type and size, model, prompt.
import { createServer } from 'node:http';
import { randomBytes } from 'node:crypto';

const args = process.argv.slice(2);
const portArg = args.indexOf('--port');
const port = portArg >= 0 ? Number(args[portArg + 1]) : Number(process.env.PORT ?? 8787);

const USERS = {
  'u-fallowmere': { id: 'u-fallowmere', email: 'clinician@fallowmere.example', accounts: ['acct-fallowmere'] },
  'u-brannock': { id: 'u-brannock', email: 'front@brannock.example', accounts: ['acct-brannock'] },
};
// token hash → [user, account the link names]
const LINKS = {
  good: ['u-fallowmere', 'acct-fallowmere'],
  again: ['u-fallowmere', 'acct-fallowmere'],
  second: ['u-brannock', 'acct-brannock'],
  elsewhere: ['u-fallowmere', 'acct-brannock'],
};

const state = {
  config: true,
  transcript:
    'Patient reports neck pain 4/10, down from 6/10. Cervical rotation left 60 degrees, right 70 degrees. Continue plan.',
  // The public origin the page should use for the authentication service; when the stand-in
  // sits behind a proxy (the browser tests route a public host to it) this is that host.
  authUrl: process.env.DEV_AUTH_URL ?? null,
  pollsBeforeDone: 2,
  serverKey: 'practice-key',
  serverDelayMs: 0,
};
const uploads = []; // what the practice-server stand-in received
const sessions = new Map(); // access token → user id
const refreshTokens = new Map(); // refresh token → user id
const jobs = new Map(); // job id → { polls so far, pollsBeforeDone, transcript }

function send(res, status, body, headers = {}) {
  const text = body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, {
    'Content-Type': typeof body === 'string' ? 'text/plain; charset=utf-8' : 'application/json',
    'Access-Control-Allow-Origin': '*',
    'Access-Control-Allow-Headers': 'authorization, content-type, apikey, x-client-info, x-supabase-api-version',
    'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
    'Cache-Control': 'no-store',
    ...headers,
  });
  res.end(text);
}

async function readJson(req) {
  let raw = '';
  for await (const chunk of req) raw += chunk;
  try {
    return raw ? JSON.parse(raw) : {};
  } catch {
    return {};
  }
}

// A multipart/form-data body as its parts: {name, filename, type, data (Buffer)}.
async function readMultipart(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  const body = Buffer.concat(chunks);
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(req.headers['content-type'] ?? '');
  if (!boundary) return [];
  const marker = Buffer.from('--' + (boundary[1] ?? boundary[2]));
  const parts = [];
  let at = body.indexOf(marker);
  while (at >= 0) {
    const start = at + marker.length;
    if (body.subarray(start, start + 2).toString() === '--') break;
    const next = body.indexOf(marker, start);
    if (next < 0) break;
    const part = body.subarray(start + 2, next - 2); // past CRLF, before CRLF
    const split = part.indexOf('\r\n\r\n');
    const head = part.subarray(0, split).toString('utf8');
    const name = /name="([^"]*)"/.exec(head)?.[1];
    const filename = /filename="([^"]*)"/.exec(head)?.[1];
    const type = /content-type:\s*([^\r\n]+)/i.exec(head)?.[1];
    parts.push({ name, filename, type, data: part.subarray(split + 4) });
    at = next;
  }
  return parts;
}

function bearerUser(req) {
  const match = /^Bearer (.+)$/.exec(req.headers.authorization ?? '');
  return match ? USERS[sessions.get(match[1])] : undefined;
}

function newSession(userId) {
  const access = 'at-' + randomBytes(12).toString('hex');
  const refresh = 'rt-' + randomBytes(12).toString('hex');
  sessions.set(access, userId);
  refreshTokens.set(refresh, userId);
  const user = USERS[userId];
  return {
    access_token: access,
    token_type: 'bearer',
    expires_in: 3600,
    expires_at: Math.floor(Date.now() / 1000) + 3600,
    refresh_token: refresh,
    user: authUser(user),
  };
}

function authUser(user) {
  return {
    id: user.id,
    aud: 'authenticated',
    role: 'authenticated',
    email: user.email,
    app_metadata: {},
    user_metadata: {},
    created_at: '2026-01-01T00:00:00.000Z',
  };
}

function origin(req) {
  return 'http://' + req.headers.host;
}

const server = createServer(async (req, res) => {
  const url = new URL(req.url ?? '/', 'http://localhost');
  const path = url.pathname;
  if (req.method === 'OPTIONS') return send(res, 204);

  // --- the hosted service ---
  if (path === '/api/config' && req.method === 'GET') {
    if (!state.config) return send(res, 503, 'configuration unavailable');
    return send(res, 200, {
      supabaseUrl: state.authUrl ?? origin(req),
      supabaseAnonKey: 'dev-anon-key',
      transcription: { ready: true, reason: '' },
    });
  }
  if (path === '/api/start' && req.method === 'POST') {
    const body = await readJson(req);
    if (typeof body.email !== 'string' || !body.email.includes('@') || body.email.includes('refuse')) {
      return send(res, 400, { ok: false, reason: 'invalid_email' });
    }
    return send(res, 200, { ok: true });
  }
  if (path === '/api/transcribe' && req.method === 'POST') {
    if (!bearerUser(req)) return send(res, 401, { message: 'Sign in again to send audio.' });
    const body = await readJson(req);
    if (typeof body.audio !== 'string' || !body.audio.startsWith('data:')) {
      return send(res, 400, { message: 'The recording could not be read.' });
    }
    const jobId = 'job/' + randomBytes(6).toString('base64');
    jobs.set(jobId, { polls: 0, pollsBeforeDone: state.pollsBeforeDone, transcript: state.transcript });
    return send(res, 200, { jobId });
  }
  if (path === '/api/transcribe' && req.method === 'GET') {
    const jobId = url.searchParams.get('job') ?? '';
    if (!bearerUser(req) || !jobs.has(jobId)) return send(res, 404, { status: 'FAILED', message: 'No such job.' });
    const job = jobs.get(jobId);
    job.polls += 1;
    if (job.pollsBeforeDone === null || job.polls <= job.pollsBeforeDone) {
      return send(res, 200, { status: 'IN_PROGRESS' });
    }
    return send(res, 200, { status: 'COMPLETED', transcript: job.transcript });
  }

  // --- the account service ---
  if (path === '/gate/accept' && req.method === 'POST') {
    const user = bearerUser(req);
    const body = await readJson(req);
    if (!user) return send(res, 401, { reason: 'not_signed_in' });
    if (!user.accounts.includes(body.account_id)) return send(res, 403, { reason: 'not_your_account' });
    return send(res, 200, { ok: true });
  }

  // --- the authentication service, as far as the client library uses it ---
  if (path === '/auth/v1/verify' && req.method === 'POST') {
    const body = await readJson(req);
    const link = LINKS[body.token_hash];
    if (!link || body.type !== 'magiclink') {
      return send(res, 403, { code: 403, error_code: 'otp_expired', msg: 'Token has expired or is invalid' });
    }
    return send(res, 200, newSession(link[0]));
  }
  if (path === '/auth/v1/user' && req.method === 'GET') {
    const user = bearerUser(req);
    if (!user) return send(res, 401, { code: 401, error_code: 'bad_jwt', msg: 'invalid JWT' });
    return send(res, 200, authUser(user));
  }
  if (path === '/auth/v1/token' && req.method === 'POST' && url.searchParams.get('grant_type') === 'refresh_token') {
    const body = await readJson(req);
    const userId = refreshTokens.get(body.refresh_token);
    if (!userId) return send(res, 400, { code: 400, error_code: 'refresh_token_not_found', msg: 'Invalid Refresh Token' });
    refreshTokens.delete(body.refresh_token);
    return send(res, 200, newSession(userId));
  }
  if (path === '/auth/v1/logout' && req.method === 'POST') {
    const match = /^Bearer (.+)$/.exec(req.headers.authorization ?? '');
    if (match) sessions.delete(match[1]);
    return send(res, 204);
  }

  // --- development helpers ---
  if (path.startsWith('/link/') && req.method === 'GET') {
    const name = path.slice('/link/'.length);
    const link = LINKS[name];
    const account = link ? link[1] : 'acct-fallowmere';
    const app = url.searchParams.get('app') ?? 'http://127.0.0.1/';
    return send(res, 200, `${app}?t=${encodeURIComponent(name)}&account=${encodeURIComponent(account)}`);
  }
  if (path === '/dev/state' && req.method === 'POST') {
    const body = await readJson(req);
    if (typeof body.config === 'boolean') state.config = body.config;
    if (typeof body.transcript === 'string') state.transcript = body.transcript;
    if (typeof body.authUrl === 'string') state.authUrl = body.authUrl;
    if (typeof body.serverKey === 'string') state.serverKey = body.serverKey;
    if (Number.isInteger(body.serverDelayMs)) state.serverDelayMs = body.serverDelayMs;
    if (body.pollsBeforeDone === null || Number.isInteger(body.pollsBeforeDone)) {
      state.pollsBeforeDone = body.pollsBeforeDone;
    }
    return send(res, 200, { ok: true });
  }
  if (path === '/v1/audio/transcriptions' && req.method === 'POST') {
    if (req.headers.authorization !== `Bearer ${state.serverKey}`) {
      return send(res, 401, { error: { message: 'Incorrect API key provided.' } });
    }
    const form = await readMultipart(req);
    const file = form.find((part) => part.name === 'file');
    if (!file || file.data.length === 0) return send(res, 400, { error: { message: 'No audio file.' } });
    const field = (name) => form.find((part) => part.name === name)?.data.toString('utf8');
    uploads.push({
      fileName: file.filename,
      type: file.type,
      bytes: file.data.length,
      model: field('model'),
      prompt: field('prompt'),
      format: field('response_format'),
    });
    if (state.serverDelayMs) await new Promise((done) => setTimeout(done, state.serverDelayMs));
    return send(res, 200, { text: state.transcript });
  }
  if (path === '/dev/uploads' && req.method === 'GET') return send(res, 200, uploads);
  if (path === '/dev/jobs' && req.method === 'GET') {
    return send(res, 200, [...jobs].map(([jobId, job]) => ({ jobId, polls: job.polls })));
  }
  return send(res, 404, { message: 'not found' });
});

server.listen(port, '127.0.0.1', () => {
  const address = server.address();
  console.log(`dev-service listening on http://127.0.0.1:${address.port}`);
});
