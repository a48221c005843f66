// How the import screen copes with a 1,000-note archive in headless Chromium: the folder is
// picked through "Choose a folder" and timed from the pick to the first progress count, to the
// patients found, and to every block drawn with its dates; the page's long tasks are counted
// meanwhile. `quillon import scan` on the same folder gives the time to compare with.
// Targets: progress within 1 s, the whole grouping within twice the scan, no long task over
// 100 ms. Median of 3 picks, each in a freshly loaded page.
// The archive is made once by tools/intake_corpus.py --archive, as bench/archive_scan.sh does;
// that needs LibreOffice (apt-get install -y --no-install-recommends libreoffice-writer-nogui).
// The first long task reported apart is the browser's own: filling a folder input with a
// thousand files holds even a bare page for a few hundred milliseconds before its change event.
// Last, the same files are sent from a bare page to a server that only counts their bytes: how
// long the browser alone takes to hand them over, the floor under the screen's reading.
//
//   node bench/import_screen.mjs [path/to/quillon] [archive-folder]
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
if (process.argv[2]) process.env.QUILLON_BINARY = resolve(process.argv[2]);
const binary = process.env.QUILLON_BINARY ?? join(root, 'build/quillon');
const folder = resolve(process.argv[3] ?? join(root, 'build/archive-corpus/archive'));
const { Installation, launchBrowser } = await import('../tests/e2e/harness.mjs');

if (!existsSync(folder) || readdirSync(folder).length < 1000) {
  execFileSync(join(root, 'tools/intake_corpus.py'), [dirname(folder), '--archive', '--count', '1000', '--seed', '7'], {
    stdio: 'inherit',
  });
}
const files = readdirSync(folder).length;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The scan alone (as bench/archive_scan.sh runs it), best of three.
const scans = [];
for (let run = 0; run < 3; run++) {
  const start = process.hrtime.bigint();
  const out = spawnSync(binary, ['import', 'scan', folder], { encoding: 'utf8' });
  if (out.status !== 0) throw new Error(`import scan failed: ${out.stderr}`);
  scans.push(Number(process.hrtime.bigint() - start) / 1e6);
}
const scan = Math.min(...scans);

const app = new Installation();
await app.start();
await app.rpc('openSyntheticWorkspace');
const browser = await launchBrowser();
const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
page.setDefaultTimeout(120000);
// Long tasks are collected from the start; each run looks only at those after its pick.
await page.addInitScript(() => {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: 'longtask', buffered: true });
});

const runs = [];
for (let run = 0; run < 3; run++) {
  // A fresh page each time: the address differs only in its hash, which alone would not load it again.
  await page.goto('about:blank');
  await page.goto(app.address());
  await page.locator('.app').waitFor();
  for (let i = 0; i < 20 && (await page.getByRole('dialog', { name: 'Getting started' }).count()); i++) {
    await page.keyboard.press('Escape');
    await page.waitForTimeout(100);
  }
  await page.getByRole('navigation', { name: 'Patients' }).getByRole('button', { name: 'Import past notes' }).click();
  const input = page.getByLabel('Choose a folder');
  await input.waitFor({ state: 'attached' });
  // Times are taken in the page: from the change event of the folder input to what is on screen.
  const timing = page.evaluate(
    () =>
      new Promise((done) => {
        const input = document.querySelector('input[webkitdirectory]');
        const t = {};
        input.addEventListener(
          'change',
          () => {
            t.pick = performance.now();
            const poll = () => {
              const now = performance.now();
              const status = document.querySelector('.import [role="status"]')?.textContent ?? '';
              if (t.progress === undefined && /Reading [\d,]+ of [\d,]+ files/.test(status)) t.progress = now - t.pick;
              if (t.status === undefined && /Reading/.test(status)) t.status = now - t.pick;
              if (t.read === undefined && /Grouping/.test(status)) t.read = now - t.pick;
              const heading = [...document.querySelectorAll('.import h2')].find((h) => / found$/.test(h.textContent));
              if (heading && t.found === undefined) {
                t.found = now - t.pick;
                t.groups = Number(heading.textContent.replace(/[^\d]/g, ''));
              }
              if (heading) {
                const blocks = [...document.querySelectorAll('.imp-group > p.muted:first-of-type')];
                const dated = blocks.filter((p) => / to |without a date/.test(p.textContent)).length;
                if (blocks.length === t.groups && t.drawn === undefined) t.drawn = now - t.pick;
                if (blocks.length === t.groups && dated === t.groups) {
                  t.dated = now - t.pick;
                  // The task that dispatches the change event began before it, while the browser
                  // filled the input with the folder's files: that part is the browser's own
                  // (a bare folder input holds its page as long), and only the rest is the page's.
                  const after = window.__longTasks.filter((l) => l.start + l.duration >= t.pick);
                  t.fill = after.filter((l) => l.start < t.pick).map((l) => t.pick - l.start)[0] ?? 0;
                  t.longTasks = after.map((l) => l.start + l.duration - Math.max(l.start, t.pick));
                  t.longAt = after
                    .filter((_, i) => t.longTasks[i] > 100)
                    .map((l) => `${(l.start + l.duration - Math.max(l.start, t.pick)).toFixed(0)}@${(Math.max(l.start, t.pick) - t.pick).toFixed(0)}`);
                  return done(t);
                }
              }
              setTimeout(poll, 5);
            };
            poll();
          },
          { capture: true, once: true },
        );
      }),
  );
  await input.setInputFiles(folder);
  const t = await timing;
  runs.push(t);
  const longest = t.longTasks.length ? Math.max(...t.longTasks) : 0;
  process.stderr.write(
    `run ${run + 1}: browser filled the input ${t.fill.toFixed(0)} ms before the pick, status ${t.status?.toFixed(0)} ms, ` +
      `first count ${t.progress?.toFixed(0) ?? '—'} ms, read ${t.read?.toFixed(0) ?? '—'} ms, ` +
      `${t.groups} patients found ${t.found.toFixed(0)} ms, drawn ${t.drawn.toFixed(0)} ms, dated ${t.dated.toFixed(0)} ms, ` +
      `${t.longTasks.length} long tasks (longest ${longest.toFixed(0)} ms; over 100 ms, duration@start: ${t.longAt.join(' ') || 'none'})\n`,
  );
}

// The floor under the screen's reading: the browser alone sending the folder's files, cut and
// sent as the screen sends them (a worker, 50 files a request, three in flight, the files
// attached as they are on disk), to a server that only counts the bytes.
const floorPage = `<!doctype html><input type="file" webkitdirectory><script>
const worker = new Worker('/worker.js');
document.querySelector('input').addEventListener('change', async (event) => {
  const files = [...event.target.files];
  const start = performance.now();
  const done = new Promise((resolve) => (worker.onmessage = resolve));
  for (let i = 0; i < files.length; i += 10) {
    worker.postMessage(files.slice(i, i + 10));
    await new Promise((next) => setTimeout(next, 0));
  }
  worker.postMessage(null);
  await done;
  window.__floor = performance.now() - start;
});
</script>`;
const floorWorker = `const files = [];
let ended = false;
async function lane() {
  while (files.length >= 50 || (ended && files.length)) {
    const batch = files.splice(0, 50);
    const line = JSON.stringify({ attached: batch.map((f) => f.size) }) + '\\n';
    await (await fetch('/up', { method: 'POST', body: new Blob([line, ...batch]) })).text();
  }
}
onmessage = async (event) => {
  if (event.data) files.push(...event.data);
  else ended = true;
  if (ended) {
    await Promise.all([lane(), lane(), lane()]);
    postMessage('done');
  }
};`;
const sink = createServer((req, res) => {
  if (req.method === 'POST') return req.on('data', () => {}).on('end', () => res.end('{}'));
  res.setHeader('Content-Type', req.url === '/worker.js' ? 'text/javascript' : 'text/html');
  res.end(req.url === '/worker.js' ? floorWorker : floorPage);
});
await new Promise((listening) => sink.listen(0, '127.0.0.1', listening));
const floors = [];
for (let run = 0; run < 3; run++) {
  await page.goto(`http://127.0.0.1:${sink.address().port}/`);
  await page.locator('input').setInputFiles(folder);
  await page.waitForFunction(() => window.__floor !== undefined, null, { timeout: 120000 });
  floors.push(await page.evaluate(() => window.__floor));
}
sink.close();
await browser.close();
await app.remove();

const whole = median(runs.map((r) => r.dated));
const longest = Math.max(0, ...runs.flatMap((r) => r.longTasks));
console.log(`archive: ${files} files in ${folder}`);
console.log(`quillon import scan (best of 3):        ${scan.toFixed(0)} ms`);
console.log(`import screen, first progress count:    ${median(runs.map((r) => r.progress ?? Infinity)).toFixed(0)} ms (target <= 1000)`);
console.log(`import screen, every file read:         ${median(runs.map((r) => r.read ?? Infinity)).toFixed(0)} ms`);
console.log(`import screen, patients found:          ${median(runs.map((r) => r.found)).toFixed(0)} ms`);
console.log(`import screen, every block with dates:  ${whole.toFixed(0)} ms = ${(whole / scan).toFixed(2)}x the scan (target <= 2x)`);
console.log(`long tasks: ${median(runs.map((r) => r.longTasks.length))} per pick (median), longest ${longest.toFixed(0)} ms of page work (target none over 100)`);
console.log(`the browser filling the folder input before the pick: ${median(runs.map((r) => r.fill)).toFixed(0)} ms (median; not the page's)`);
console.log(`the browser alone sending the files to a server that reads nothing: ${median(floors).toFixed(0)} ms = ${(median(floors) / scan).toFixed(2)}x the scan`);
