// How long the note screen takes from a click on "Write the note" to the written note on screen,
// for the sample dictation in a workspace with a learned format: median of 5 visits, in a fresh
// `quillon serve` driven by headless Chromium.
// Usage: node bench/note_write_paint.mjs [path/to/quillon]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Installation, closeTour, launchBrowser, sourceDir } from '../tests/e2e/harness.mjs';

if (process.argv[2]) process.env.QUILLON_BINARY = process.argv[2];
const RUNS = 5;

const app = new Installation();
await app.start();
const { workspace } = await app.rpc('openSyntheticWorkspace');
const wsId = workspace.id;
const [patient] = await app.rpc('all', { wsId, store: 'patients' });
const names = ['fallowmere-note-1.docx', 'fallowmere-note-2.pdf', 'fallowmere-note-3.txt'];
await app.rpc('learnAndSaveFormat', {
  wsId,
  files: names.map((name) => ({ name, bytes: readFileSync(join(sourceDir, 'web/public/samples', name)).toString('base64') })),
});

const browser = await launchBrowser();
const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
const samples = [];
let sections = 0;
for (let run = 0; run < RUNS; run++) {
  const visit = await app.rpc('createVisit', { wsId, patientId: patient.id, actor: 'Bench' });
  // The first load takes the address with its key; later ones read the lists afresh.
  if (run === 0) await page.goto(app.address());
  else await page.reload();
  await closeTour(page);
  await page.getByRole('navigation', { name: 'Patients' }).getByRole('button', { name: patient.name }).click();
  await page.getByRole('button', { name: `Visit ${visit.visitNumber}`, exact: true }).click();
  await page.getByRole('button', { name: 'Use the sample dictation' }).click();
  const write = page.getByRole('button', { name: 'Write the note' });
  await write.waitFor();
  // Measured in the page: from the click to the frame after the last section is in the DOM.
  const ms = await page.evaluate(
    () =>
      new Promise((done) => {
        const button = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Write the note');
        const start = performance.now();
        const seen = new MutationObserver(() => {
          const note = document.querySelector('article.note');
          if (!note || !note.querySelector('.note__foot')) return;
          seen.disconnect();
          requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
        });
        seen.observe(document.body, { childList: true, subtree: true });
        button.click();
      }),
  );
  sections = await page.locator('article.note .note__section').count();
  samples.push(Math.round(ms));
  await app.rpc('finalizeVisit', { wsId, visitId: visit.id, actor: 'Bench' });
}
samples.sort((a, b) => a - b);
console.log(
  `write the note (sample dictation, learned format, ${sections} sections): median ${samples[RUNS >> 1]} ms (runs ${samples.join(', ')} ms)`,
);
await browser.close();
await app.remove();
