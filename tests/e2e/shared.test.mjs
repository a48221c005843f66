// Browser tests of a practice's shared records: joining them from the welcome screen, and the
// note screen while the database server is gone and after it is back. A throwaway PostgreSQL
// cluster (scripts/pg_cluster.sh) is started for this file and removed after it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { browserSuite, closeTour, openInstallation, sourceDir } from './harness.mjs';

const SHOTS = process.env.QUILLON_E2E_SHOTS ?? join(sourceDir, 'build', 'e2e-screenshots');
const suite = browserSuite();
const cluster = join(sourceDir, 'scripts/pg_cluster.sh');
let state = null;
let conninfo = '';

before(() => {
  state = mkdtempSync(join(tmpdir(), 'quillon-e2e-pg-'));
  execFileSync(cluster, ['start', state], { stdio: ['ignore', 'ignore', 'inherit'] });
  conninfo = readFileSync(join(state, 'conninfo'), 'utf8').trim();
});
after(() => {
  if (!state) return;
  execFileSync(cluster, ['stop', state], { stdio: 'ignore' });
  rmSync(state, { recursive: true, force: true });
});

const alert = (page, text) => page.getByRole('alert').filter({ hasText: text });

describe('a practice on several computers', () => {
  it('joins the shared records, keeps the dictation while the server is gone, and writes once it is back', async (t) => {
    const { app, page } = await openInstallation(t, suite);
    await page.goto(app.address());
    const joining = page.getByRole('region', { name: 'A practice on several computers' });
    await joining.getByLabel('Practice name').fill('Harbour Physio');
    await joining.getByLabel('Database').fill(conninfo);
    await joining.getByRole('button', { name: "Join your practice's shared records" }).click();
    await closeTour(page);

    const [workspace] = await app.rpc('listWorkspaces');
    assert.equal(workspace.name, 'Harbour Physio');
    const rpc = (method, params = {}) => app.rpc(method, { wsId: workspace.id, ...params });
    const patient = await rpc('createPatient', { name: 'Ines Calloway', dob: '1971-06-30' });
    const visit = await rpc('createVisit', { patientId: patient.id, actor: 'front desk' });
    await page.reload();
    await closeTour(page);
    await page.getByRole('navigation', { name: 'Patients' }).getByRole('button', { name: 'Ines Calloway' }).click();
    await page.getByRole('button', { name: 'Visit 1', exact: true }).click();
    const dictation = page.getByLabel('Dictation — what you said, or type and paste here');
    const typed = 'Neck pain six out of ten. Cervical rotation left sixty degrees, right seventy.';
    await dictation.fill(typed);

    execFileSync(cluster, ['down', state], { stdio: 'ignore' });
    try {
      await page.getByRole('button', { name: 'Write the note' }).click();
      const gone = alert(page, 'cannot be reached');
      await gone.waitFor();
      const text = (await gone.textContent()).trim();
      assert.ok(text.startsWith('The note could not be written: '), text);
      assert.ok(text.includes('nothing of this change was saved'), text);
      assert.equal(text.split('\n').length, 1, text);
      // What the clinician typed is still there, on the same screen.
      assert.equal(await dictation.inputValue(), typed);
      await page.getByRole('button', { name: 'All visits' }).waitFor();
      for (const [name, size] of [
        ['wide', { width: 1440, height: 900 }],
        ['narrow', { width: 800, height: 700 }],
      ]) {
        await page.setViewportSize(size);
        await page.screenshot({ path: join(SHOTS, `shared-server-gone-${name}.png`), fullPage: true });
      }
      await page.setViewportSize({ width: 1440, height: 900 });
    } finally {
      execFileSync(cluster, ['up', state], { stdio: 'ignore' });
    }

    // Back without a restart of the program: the same click writes the note.
    await page.getByRole('button', { name: 'Write the note' }).click();
    await page.getByRole('article', { name: 'The note' }).getByText('6/10').first().waitFor();
    assert.equal(await alert(page, 'cannot be reached').count(), 0);
    const stored = await rpc('getVisit', { visitId: visit.id });
    assert.ok(stored.sections.some((s) => s.body.includes('6/10')), JSON.stringify(stored.sections));
  });
});
