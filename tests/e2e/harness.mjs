// Starts what the browser tests drive: the stand-in service, `quillon serve` on a temporary
// data folder (with a temporary Documents folder) and headless Chromium, whose requests to
// the public service hosts are answered by the stand-in.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { answerFault, watchAnswers } from './contract.mjs';
import { sourceDir } from './harness-paths.mjs';

export { sourceDir };
export const quillonBinary = process.env.QUILLON_BINARY ?? join(sourceDir, 'build/quillon');

// The hosts the built content talks to; the browser sends them to the stand-in instead.
const SERVICE_HOSTS = ['app.velmorahq.com', 'accounts.velmorahq.com', 'dev-auth.supabase.co'];
export const AUTH_URL = 'https://dev-auth.supabase.co';

function waitForLine(child, pattern, what) {
  return new Promise((resolveLine, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`${what} did not start: ${seen}`)), 30000);
    const onData = (chunk) => {
      seen += chunk.toString();
      const match = pattern.exec(seen);
      if (match) {
        clearTimeout(timer);
        child.stdout.off('data', onData);
        resolveLine(match);
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (chunk) => (seen += chunk.toString()));
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} exited with ${code}: ${seen}`));
    });
  });
}

export async function startDevService() {
  const child = spawn(process.execPath, [join(sourceDir, 'tools/dev-service/server.mjs'), '--port', '0'], {
    env: { ...process.env, DEV_AUTH_URL: AUTH_URL },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const match = await waitForLine(child, /listening on (http:\/\/127\.0\.0\.1:\d+)/, 'dev-service');
  const base = match[1];
  return {
    base,
    async setState(state) {
      await fetch(base + '/dev/state', { method: 'POST', body: JSON.stringify(state) });
    },
    stop() {
      child.removeAllListeners('exit');
      child.kill();
    },
  };
}

/** One installation: a data folder and a Documents folder that outlive restarts of serve. */
export class Installation {
  constructor() {
    this.root = mkdtempSync(join(tmpdir(), 'quillon-e2e-'));
    this.dataDir = join(this.root, 'data');
    this.documentsDir = join(this.root, 'Documents');
    this.port = 0;
    this.child = null;
  }

  /** Starts `quillon serve`; later starts reuse the port so the page keeps its origin. */
  async start() {
    const args = ['serve', '--data-dir', this.dataDir];
    if (this.port) args.push('--port', String(this.port));
    this.child = spawn(quillonBinary, args, {
      env: { ...process.env, QUILLON_DOCUMENTS_DIR: this.documentsDir },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const match = await waitForLine(
      this.child,
      /running at (http:\/\/127\.0\.0\.1:(\d+)\/)#k=([A-Za-z0-9_-]+)/,
      'quillon serve',
    );
    this.origin = match[1];
    this.port = Number(match[2]);
    this.token = match[3];
    return this.address();
  }

  address(query = '') {
    return `${this.origin}${query}#k=${this.token}`;
  }

  async stop() {
    if (!this.child) return;
    const child = this.child;
    this.child = null;
    child.removeAllListeners('exit');
    await new Promise((done) => {
      child.once('exit', done);
      child.kill('SIGTERM');
      setTimeout(() => child.kill('SIGKILL'), 3000);
    });
  }

  async restart() {
    await this.stop();
    return this.start();
  }

  /** Calls the bridge directly, to check what the screens did to the records. */
  async rpc(method, params = {}) {
    const response = await fetch(this.origin + 'rpc', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quillon-Token': this.token },
      body: JSON.stringify({ method, params }),
    });
    const body = await response.json();
    if (body.error) throw new Error(`${method}: ${body.error.message}`);
    const fault = answerFault(method, body);
    if (fault) throw new Error(fault);
    return body.result;
  }

  async remove() {
    await this.stop();
    rmSync(this.root, { recursive: true, force: true });
  }
}

/** Headless Chromium; `extraArgs` adds launch flags (fake media devices, for instance). */
export async function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      ...extraArgs,
    ],
  });
}

/**
 * A fresh browser profile whose service requests reach the stand-in. `context.answerFaults`
 * collects every bridge answer that breaks the contract; `closeContext` fails on any.
 */
export async function newContext(browser, service) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  context.answerFaults = watchAnswers(context);
  await context.route(
    (url) => SERVICE_HOSTS.includes(url.hostname),
    async (route) => {
      const request = route.request();
      const url = new URL(request.url());
      const target = service.base + url.pathname + url.search;
      try {
        const response = await route.fetch({ url: target });
        await route.fulfill({ response });
      } catch {
        await route.abort('connectionrefused');
      }
    },
  );
  return context;
}

/** Closes a browser profile, failing when any bridge answer it saw broke the contract. */
export async function closeContext(context) {
  await context.close();
  if (context.answerFaults.length) throw new Error(context.answerFaults.join('\n'));
}

/**
 * Starts the stand-in service and headless Chromium before a test file's tests and stops them
 * after; `suite.service` and `suite.browser` are set once the tests run. `args` are extra
 * Chromium flags for this suite's browser.
 */
export function browserSuite({ args = [] } = {}) {
  const suite = { service: null, browser: null };
  before(async () => {
    suite.service = await startDevService();
    suite.browser = await launchBrowser(args);
  });
  after(async () => {
    await suite.browser?.close();
    suite.service?.stop();
  });
  return suite;
}

/** A fresh installation, browser profile and page, removed when test `t` ends. */
export async function openInstallation(t, suite, { port = 0, timeout = 20000 } = {}) {
  const app = new Installation();
  if (port) app.port = port;
  await app.start();
  const context = await newContext(suite.browser, suite.service);
  const page = await context.newPage();
  page.setDefaultTimeout(timeout);
  t.after(async () => {
    await closeContext(context);
    await app.remove();
  });
  return { app, context, page };
}

/**
 * Closes the first-run tour when it shows. Its Escape key is listened for only once it has
 * drawn, so the key is pressed until the tour is gone rather than once at a guess.
 */
export async function closeTour(page) {
  await page.locator('.app').waitFor();
  const tour = page.getByRole('dialog', { name: 'Getting started' });
  for (let tries = 0; tries < 50 && (await tour.count()) > 0; tries++) {
    await page.keyboard.press('Escape');
    await tour.waitFor({ state: 'detached', timeout: 200 }).catch(() => {});
  }
}
