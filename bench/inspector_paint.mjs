// How long the inspector panel takes to draw an open note's values for a patient with 100
// visits of 12 values each: from the click on the visit to the comparison table and the trend
// lines on screen, median of 5 openings, in a fresh `quillon serve` driven by headless Chromium.
// Usage: node bench/inspector_paint.mjs [path/to/quillon]
import { Installation, launchBrowser } from '../tests/e2e/harness.mjs';

if (process.argv[2]) process.env.QUILLON_BINARY = process.argv[2];
const VISITS = 100;
const dictation =
  'Pain 5/10, worst 7/10. Blood pressure 124/82. Heart rate 72. Cervical rotation left 60 degrees, right 65 degrees. ' +
  'Cervical flexion 45 degrees, extension 50 degrees. Grip strength right 4+/5, left 5/5. NDI 24%. Walked 300 feet.';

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
  const start = Date.now();
  await link.click();
  await page.locator('.insp .cmp tbody tr').nth(values - 1).waitFor();
  await page.locator('.insp .trend__row').first().waitFor();
  samples.push(Date.now() - start);
  await page.getByRole('button', { name: /^Today/ }).click();
}
samples.sort((a, b) => a - b);
console.log(`inspector with ${VISITS} visits × ${values} values: median ${samples[2]} ms (runs ${samples.join(', ')} ms)`);
await browser.close();
await app.remove();
