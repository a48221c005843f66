// First paint of the welcome screen from a cold `quillon serve`, and the size of the web bundle.
//
// Usage (after `npm --prefix web run build` and a build of quillon that embeds that dist):
//   node bench/web_first_paint.mjs [path/to/quillon] [--runs N] [--trace]
// Defaults: build/quillon, 5 runs; --trace lists each run's requests with their times; CHROMIUM overrides /usr/bin/chromium. Uses the browser
// tests' playwright-core (`npm --prefix tests/e2e ci` installs it). Not part of ctest: the
// figures depend on the machine's load, which is printed beside them.
//
// Each run starts a new server process on a new data folder (so nothing is warm in it) and a
// new browser context (no cache); the browser itself is started once beforehand, since its
// start-up is not part of what the page costs. Reported per run and as the median:
//   server→answer   server process spawned → first byte of the page's answer
//   FP, FCP         navigation → first paint / first contentful paint (paint timing entries)
//   welcome         navigation → the welcome heading painted (element timing)
//   total           server process spawned → welcome heading visible
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const sourceDir = resolve(here, '..');
const { chromium } = await import(join(sourceDir, 'tests/e2e/node_modules/playwright-core/index.mjs'));

const WELCOME_HEADING = 'Talk for ninety seconds. Get back the note you would have typed.';

function parseArgs(argv) {
  let binary = join(sourceDir, 'build/quillon');
  let runs = 5;
  let trace = false;
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--runs') runs = Number(argv[++i]);
    else if (argv[i] === '--trace') trace = true;
    else binary = resolve(argv[i]);
  }
  if (!Number.isInteger(runs) || runs < 1) throw new Error('--runs needs a positive whole number');
  return { binary, runs, trace };
}

function kb(bytes) {
  return (bytes / 1024).toFixed(1).padStart(7) + ' KB';
}

/** Scripts and stylesheets of the web build: which the entry page loads, and their sizes. */
function bundleSizes() {
  const dist = join(sourceDir, 'web/dist');
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const assets = readdirSync(join(dist, 'assets')).filter((f) => /\.(js|css)$/.test(f)).sort();
  const rows = assets.map((file) => {
    const bytes = readFileSync(join(dist, 'assets', file));
    return {
      file,
      // Loaded by the entry page itself, before anything is drawn; the rest on demand.
      initial: html.includes('assets/' + file),
      raw: bytes.length,
      gzip: gzipSync(bytes, { level: 9 }).length,
      // As the program embeds it: highest quality, default window.
      brotli: brotliCompressSync(bytes, {
        params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
      }).length,
    };
  });
  console.log('web bundle (web/dist/assets, scripts and stylesheets):');
  console.log('  ' + 'file'.padEnd(34) + 'load'.padEnd(9) + 'raw'.padStart(10) + 'gzip'.padStart(11) + 'brotli'.padStart(11));
  const sum = (list, key) => list.reduce((n, r) => n + r[key], 0);
  for (const r of rows) {
    console.log('  ' + r.file.padEnd(34) + (r.initial ? 'initial' : 'lazy').padEnd(9) + kb(r.raw) + ' ' + kb(r.gzip) + ' ' + kb(r.brotli));
  }
  const initial = rows.filter((r) => r.initial);
  console.log('  ' + 'initial (entry page)'.padEnd(43) + kb(sum(initial, 'raw')) + ' ' + kb(sum(initial, 'gzip')) + ' ' + kb(sum(initial, 'brotli')));
  console.log('  ' + 'all'.padEnd(43) + kb(sum(rows, 'raw')) + ' ' + kb(sum(rows, 'gzip')) + ' ' + kb(sum(rows, 'brotli')));
  console.log('  target: all scripts and stylesheets at most 250 KB compressed');
}

function startServer(binary, dataDir) {
  const spawnedAt = Date.now();
  const child = spawn(binary, ['serve', '--port', '0', '--data-dir', dataDir], {
    env: { ...process.env, QUILLON_DOCUMENTS_DIR: join(dataDir, 'Documents') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const address = new Promise((resolveAddress, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error('quillon serve did not start: ' + seen)), 30000);
    const onData = (chunk) => {
      seen += chunk.toString();
      const match = /running at (http:\/\/127\.0\.0\.1:\d+\/#k=[A-Za-z0-9_-]+)/.exec(seen);
      if (match) {
        clearTimeout(timer);
        child.stdout.off('data', onData);
        resolveAddress(match[1]);
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (chunk) => (seen += chunk.toString()));
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`quillon serve exited with ${code}: ${seen}`));
    });
  });
  return { child, spawnedAt, address };
}

async function stopServer(child) {
  child.removeAllListeners('exit');
  if (child.exitCode !== null) return;
  await new Promise((done) => {
    child.once('exit', done);
    child.kill('SIGTERM');
    setTimeout(() => child.kill('SIGKILL'), 3000).unref();
  });
}

// Runs in the page before any of its own scripts. The welcome heading is marked for element
// timing as soon as it enters the document (a mutation callback runs before the next frame),
// so the browser reports when its text is painted; the frame start is kept as a fallback.
function watchForHeading(text) {
  window.__welcome = {};
  const observer = new MutationObserver(() => {
    for (const h of document.querySelectorAll('h1')) {
      if (h.textContent !== text) continue;
      h.setAttribute('elementtiming', 'welcome-heading');
      observer.disconnect();
      requestAnimationFrame((frameStart) => (window.__welcome.frame = frameStart));
      return;
    }
  });
  observer.observe(document, { childList: true, subtree: true });
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.identifier === 'welcome-heading') window.__welcome.painted = entry.renderTime || entry.loadTime;
    }
  }).observe({ type: 'element', buffered: true });
}

async function oneRun(browser, binary) {
  // The tab is ready before the server starts, so its set-up is not counted as the server's.
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(watchForHeading, WELCOME_HEADING);
  const dataDir = mkdtempSync(join(tmpdir(), 'quillon-paint-'));
  const server = startServer(binary, dataDir);
  try {
    const address = await server.address;
    await page.goto(address, { waitUntil: 'commit' });
    await page.waitForFunction(() => window.__welcome?.frame !== undefined, null, { timeout: 30000, polling: 50 });
    // The paint entries arrive a frame or two after the frame that draws the heading.
    await page
      .waitForFunction(
        () => window.__welcome.painted !== undefined && performance.getEntriesByType('paint').length >= 2,
        null,
        { timeout: 2000, polling: 20 },
      )
      .catch(() => {});
    const m = await page.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      const paint = Object.fromEntries(performance.getEntriesByType('paint').map((e) => [e.name, e.startTime]));
      return {
        timeOrigin: performance.timeOrigin,
        responseStart: nav.responseStart,
        fp: paint['first-paint'],
        fcp: paint['first-contentful-paint'],
        welcome: window.__welcome.painted ?? window.__welcome.frame,
        resources: performance
          .getEntriesByType('resource')
          .map((e) => [e.name.replace(location.origin, ''), e.startTime, e.responseEnd]),
      };
    });
    return {
      serverToAnswer: m.timeOrigin + m.responseStart - server.spawnedAt,
      fp: m.fp,
      fcp: m.fcp,
      welcome: m.welcome,
      total: m.timeOrigin + m.welcome - server.spawnedAt,
      load: loadavg()[0],
      resources: m.resources,
      responseStart: m.responseStart,
    };
  } finally {
    await context.close();
    await stopServer(server.child);
    rmSync(dataDir, { recursive: true, force: true });
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const ms = (v) => (v === undefined ? '—' : v.toFixed(0) + ' ms').padStart(9);

async function main() {
  const { binary, runs, trace } = parseArgs(process.argv.slice(2));
  bundleSizes();
  console.log();
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
  const results = [];
  try {
    // One unmeasured run brings the program and the browser's own code into the page cache,
    // so every measured run is cold for the server and the page, not for the disk.
    await oneRun(browser, binary);
    console.log(`first paint of the welcome screen (${binary}):`);
    console.log('  run ' + ['server→answer', 'FP', 'FCP', 'welcome', 'total', 'load 1m'].map((h) => h.padStart(13)).join(''));
    for (let i = 0; i < runs; i++) {
      const r = await oneRun(browser, binary);
      results.push(r);
      if (trace) {
        console.log(`      page answered at ${r.responseStart.toFixed(0)} ms`);
        for (const [name, start, end] of r.resources) {
          console.log(`      ${name.slice(0, 40).padEnd(40)} ${start.toFixed(0).padStart(6)} → ${end.toFixed(0).padStart(6)} ms`);
        }
      }
      console.log(
        '  ' + String(i + 1).padStart(3) + ' ' +
          [r.serverToAnswer, r.fp, r.fcp, r.welcome, r.total].map((v) => ms(v).padStart(13)).join('') +
          r.load.toFixed(2).padStart(13),
      );
    }
  } finally {
    await browser.close();
  }
  const pick = (key, f) => f(results.map((r) => r[key]).filter((v) => v !== undefined));
  const row = (label, f) =>
    '  ' + label.padEnd(4) +
    ['serverToAnswer', 'fp', 'fcp', 'welcome', 'total'].map((k) => ms(pick(k, f)).padStart(13)).join('') +
    pick('load', f).toFixed(2).padStart(13);
  console.log(row('med', median));
  console.log(row('best', (v) => Math.min(...v)));
  console.log('  target: welcome screen painted within 1000 ms of navigation (cold server)');
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
