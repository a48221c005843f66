// The hosted-service client against the stand-in service, outside a browser: sign-in links,
// the shared configuration and transcription jobs. The client is bundled from the web sources
// with the service addresses pointed at the stand-in.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { sourceDir, startDevService } from './harness.mjs';

const esbuild = createRequire(join(sourceDir, 'web/package.json'))('esbuild');

let service;

before(async () => {
  service = await startDevService();
  await service.setState({ authUrl: service.base });
});

after(() => service?.stop());

/** A fresh copy of the client module: its cached configuration and client start empty. */
async function loadClient() {
  const result = await esbuild.build({
    entryPoints: [join(sourceDir, 'web/src/capture/service.ts')],
    bundle: true,
    format: 'esm',
    platform: 'neutral',
    mainFields: ['module', 'main'],
    write: false,
    define: {
      __QUILLON_SERVICE_URL__: JSON.stringify(service.base),
      __QUILLON_ACCOUNT_URL__: JSON.stringify(service.base),
      __QUILLON_SUPPORT_EMAIL__: '"support@example.test"',
    },
    logLevel: 'silent',
  });
  // The client library's realtime part wants a WebSocket class to exist; nothing here connects.
  globalThis.WebSocket ??= class {};
  const storage = new Map();
  globalThis.window = {
    location: new URL('http://127.0.0.1:1/'),
    localStorage: {
      getItem: (k) => (storage.has(k) ? storage.get(k) : null),
      setItem: (k, v) => storage.set(k, String(v)),
      removeItem: (k) => storage.delete(k),
    },
  };
  const code = result.outputFiles[0].text;
  return import('data:text/javascript;base64,' + Buffer.from(code).toString('base64') + '#' + Math.random());
}

describe('service client', () => {
  it('reads links: trimmed, missing parts, refused and accepted', async () => {
    const client = await loadClient();
    const link = (t, account) => `  ${service.base}/?t=${t}&account=${account}\n`;
    const cases = [
      ['not a link', { ok: false, reason: 'That does not look like the link from the email.' }],
      [`${service.base}/?t=&account=acct-fallowmere`, { ok: false, reason: 'That link is missing its sign-in part. Copy the whole link from the email.' }],
      [`${service.base}/?t=good`, { ok: false, reason: 'That link is missing its sign-in part. Copy the whole link from the email.' }],
      [link('expired', 'acct-fallowmere'), { ok: false, reason: 'That link has expired or was already used. Ask for a fresh one.' }],
      [link('elsewhere', 'acct-brannock'), { ok: false, reason: 'That link belongs to a different email address.' }],
      [link('good', 'acct-fallowmere'), { ok: true, accountId: 'acct-fallowmere', email: 'clinician@fallowmere.example' }],
    ];
    for (const [text, expected] of cases) {
      assert.deepEqual(await client.redeemSignInLink(text), expected, text);
    }
    assert.equal(await client.getSignedInEmail(), 'clinician@fallowmere.example');
  });

  it('without a session transcription asks to sign in', async () => {
    const client = await loadClient();
    const started = await client.submitTranscription(new Blob([new Uint8Array([1, 2, 3])], { type: 'audio/webm' }), 12.6);
    assert.deepEqual(started, {
      ok: false,
      message: 'Sign in to your practice workspace to send audio for secure transcription.',
    });
  });

  it('runs a transcription job to its transcript after two polls', async () => {
    await service.setState({ transcript: 'Neck pain 4/10.' });
    const client = await loadClient();
    assert.equal((await client.redeemSignInLink(`${service.base}/?t=good&account=acct-fallowmere`)).ok, true);
    const started = await client.submitTranscription(new Blob([new Uint8Array(300)], { type: 'audio/webm' }), 12.6);
    assert.equal(started.ok, true, JSON.stringify(started));
    // The stand-in's job ids hold "/" (and often "+"), which must survive the query.
    assert.match(started.jobId, /\//);
    const states = [];
    for (let i = 0; i < 3; i++) states.push((await client.pollTranscription(started.jobId)).status);
    assert.deepEqual(states, ['IN_PROGRESS', 'IN_PROGRESS', 'COMPLETED']);
    assert.equal((await client.pollTranscription(started.jobId)).transcript, 'Neck pain 4/10.');
    assert.equal(client.wholeSeconds(12.6), 13);
    assert.equal(client.wholeSeconds(12.5), 13);
  });

  it('a configuration missing at the first request stays missing for the page', async () => {
    await service.setState({ config: false });
    const client = await loadClient();
    const link = `${service.base}/?t=good&account=acct-fallowmere`;
    const notReachable = { ok: false, reason: 'Sign-in is not reachable right now. Check the connection and try again.' };
    assert.deepEqual(await client.redeemSignInLink(link), notReachable);
    await service.setState({ config: true });
    assert.deepEqual(await client.redeemSignInLink(link), notReachable);
  });
});
