// How long the inspector panel takes to draw an open note's values for a patient with 100
// visits of 12 values each: from the click on the visit to the note on screen, and to the
// comparison table and the trend lines on screen; the figure that counts is how long the panel
// follows the note. Median of 5 openings, in a fresh `quillon serve` driven by headless Chromium.
// Usage: node bench/inspector_paint.mjs [path/to/quillon]
import { Installation, launchBrowser } from '../tests/e2e/harness.mjs';

if (process.argv[2]) process.env.QUILLON_BINARY = process.argv[2];
const VISITS = 100;
const dictation =
  'Pain 5/10, worst 7/10. Blood pressure 124/82. Heart rate 72. Cervical rotation left 60 degrees, right 65 degrees. ' +
  'Cervical flexion 45 degrees, extension 50 degrees. Grip strength right 4+/5, left 5/5. NDI 24%. Walked 300 feet. Weight 80 kg.';

const app = new Installation();
await app.start();
const { workspace } = await app.rpc('openSyntheticWorkspace');
const wsId = workspace.id;
const [patient] = await app.rpc('all', { wsId, store: 'patients' });
process.stderr.write(`writing ${VISITS} visits…\n`);
let values = 0;
for (let i = 0; i < VISITS; i++) {
  const date = new Date(Date.UTC(2024, 0, 1) + i * 7 * 86400000).toISOString().slice(0, 10);
  const v = await app.rpc('createVisit', { wsId, patientId: patient.id, actor: 'Bench', date });
  const written = await app.rpc('writeNote', { wsId, visitId: v.id, dictation, actor: 'Bench' });
  values = written.measures.length;
  if (i < VISITS - 1) await app.rpc('finalizeVisit', { wsId, visitId: v.id, actor: 'Bench' });
}

const browser = await launchBrowser();
const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
await page.goto(app.address());
await page.locator('.app').waitFor();
await page.keyboard.press('Escape');
const samples = [];
for (let run = 0; run < 5; run++) {
  await page.getByRole('navigation', { name: 'Patients' }).getByRole('button', { name: patient.name }).click();
  const link = page.getByRole('button', { name: `Visit ${VISITS}`, exact: true });
  await link.waitFor();
  // Timed in the page, frame by frame: from the click to the frame that first shows the note's
  // sections, and to the frame that first shows the panel's whole table and its trend lines.
  const timing = page.evaluate(
    (rows) =>
      new Promise((done) => {
        const t = {};
        document.addEventListener(
          'click',
          () => {
            t.click = performance.now();
            const frame = () => {
              const now = performance.now();
              if (t.note === undefined && document.querySelector('.note__section')) t.note = now - t.click;
              const drawn =
                document.querySelectorAll('.insp .cmp tbody tr').length >= rows && document.querySelector('.insp .trend__row');
              if (t.panel === undefined && drawn) t.panel = now - t.click;
              if (t.note !== undefined && t.panel !== undefined) return done(t);
              requestAnimationFrame(frame);
            };
            requestAnimationFrame(frame);
          },
          { capture: true, once: true },
        );
      }),
    values,
  );
  await link.click();
  samples.push(await timing);
  await page.getByRole('button', { name: /^Today/ }).click();
}
const median = (key) => samples.map((s) => s[key]).sort((a, b) => a - b)[2];
const after = (s) => Math.max(0, s.panel - s.note);
const afterNote = samples.map(after).sort((a, b) => a - b);
console.log(`inspector with ${VISITS} visits × ${values} values, median of 5 openings:`);
console.log(`  click to note ${median('note').toFixed(0)} ms, click to panel ${median('panel').toFixed(0)} ms`);
console.log(`  panel after the note ${afterNote[2].toFixed(0)} ms (runs ${samples.map((s) => after(s).toFixed(0)).join(', ')} ms; target <= 100)`);
await browser.close();
await app.remove();
