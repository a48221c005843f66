// Browser tests of the patient rail, the today screen and the patient screen, against a real
// `quillon serve`. Records are made through the bridge where the screen under test is not the
// one that makes them.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { Installation, browserSuite, closeTour, openInstallation, sourceDir } from './harness.mjs';

const SHOTS = process.env.QUILLON_E2E_SHOTS ?? join(sourceDir, 'build', 'e2e-screenshots');

const suite = browserSuite();

/** A fresh installation with the synthetic workspace open in the page. */
async function openSynthetic(t) {
  const { app, context, page } = await openInstallation(t, suite);
  const { workspace } = await app.rpc('openSyntheticWorkspace');
  const wsId = workspace.id;
  await page.goto(app.address());
  await page.locator('.app').waitFor();
  await closeTour(page);
  const [corwin] = await app.rpc('all', { wsId, store: 'patients' });
  const rpc = (method, params = {}) => app.rpc(method, { wsId, ...params });
  return { app, page, wsId, corwin, rpc };
}

const rail = (page) => page.getByRole('navigation', { name: 'Patients' });

async function visit(rpc, patientId, { date, dictation, finalize = false } = {}) {
  const v = await rpc('createVisit', { patientId, actor: 'Dr Test', ...(date ? { date } : {}) });
  if (dictation) await rpc('writeNote', { visitId: v.id, dictation, actor: 'Dr Test' });
  if (finalize) await rpc('finalizeVisit', { visitId: v.id, actor: 'Dr Test' });
  return v;
}

describe('patient rail', () => {
  it('searches from two characters, through transcripts and past accents', async (t) => {
    const { page, corwin, rpc } = await openSynthetic(t);
    const elise = await rpc('createPatient', { name: 'Élise Durand' });
    // A word that stays only in the transcript once the section holding it is edited.
    const v = await visit(rpc, corwin.id, { date: '2026-03-02', dictation: 'Patient enjoys zephyrine tea daily. Pain 5/10.' });
    const note = await rpc('get', { store: 'visits', id: v.id });
    for (const section of note.sections.filter((s) => s.body.includes('zephyrine'))) {
      await rpc('editSection', { visitId: v.id, sectionKey: section.key, body: 'Pain 5/10.', actor: 'Dr Test' });
    }
    await page.reload();
    const search = rail(page).getByRole('searchbox', { name: 'Search patients and notes' });

    await search.fill('z');
    await rail(page).getByRole('heading', { name: 'Patients' }).waitFor();
    await search.fill('ze');
    await rail(page).getByText(/^\d+ found$/).waitFor();

    await search.fill('zephyrine');
    await rail(page).getByRole('heading', { name: '1 found' }).waitFor();
    // The result names the visit and its date as the workspace writes dates, and shows the
    // words around the match, which only the dictation holds now.
    const found = rail(page).getByRole('button', { name: /^Corwin Ashcombe Visit \d+ · 03\/02\/2026 / });
    // "ze" found this visit too: wait for the answer to the last query, not the one before it.
    await found.locator('mark', { hasText: 'zephyrine' }).waitFor();
    assert.equal(await found.locator('mark').textContent(), 'zephyrine');
    assert.match(await found.textContent(), /enjoys zephyrine tea daily\. .*— in the dictation$/);
    await found.click();
    await page.getByRole('button', { name: 'All visits' }).waitFor();

    await search.fill('elise');
    await rail(page).getByRole('heading', { name: '1 found' }).waitFor();
    await rail(page).getByRole('button', { name: 'Élise Durand' }).click();
    await page.getByRole('heading', { name: 'Élise Durand' }).waitFor();
    await page.screenshot({ path: join(SHOTS, 'rail-search.png') });
    assert.ok(elise.id);
  });

  it('adds a patient without a date of birth as null, and refuses a failed add without a trace', async (t) => {
    const { page, rpc } = await openSynthetic(t);
    await rail(page).getByRole('button', { name: '+ New patient' }).click();
    const name = rail(page).getByLabel('Patient name');
    assert.ok(await name.evaluate((el) => el === document.activeElement), 'the name field takes the focus');
    // An empty name does nothing.
    await rail(page).getByRole('button', { name: 'Add patient' }).click();
    assert.equal((await rpc('all', { store: 'patients' })).length, 1);

    // A name the core refuses: the error line, the lists as they were.
    await name.fill('x'.repeat(400));
    await rail(page).getByRole('button', { name: 'Add patient' }).click();
    await rail(page).getByRole('alert').filter({ hasText: 'The patient could not be added' }).waitFor();
    assert.equal((await rpc('all', { store: 'patients' })).length, 1);

    await name.fill('  Nell Harrow ');
    await rail(page).getByRole('button', { name: 'Add patient' }).click();
    await page.getByRole('heading', { name: 'Nell Harrow' }).waitFor();
    const text = await page.locator('.page-head p').textContent();
    assert.equal(text, '0 visits on record');
    const stored = (await rpc('all', { store: 'patients' })).find((p) => p.name === 'Nell Harrow');
    assert.equal(stored.dob, null);
    assert.equal(await rail(page).getByRole('button', { name: 'Nell Harrow' }).getAttribute('aria-current'), 'page');

    // The date of birth shows the format to type it in, not a date; it is read as typed.
    await rail(page).getByRole('button', { name: '+ New patient' }).click();
    const dob = rail(page).getByLabel('Date of birth');
    assert.equal(await dob.inputValue(), '');
    assert.equal(await dob.getAttribute('placeholder'), 'MM/DD/YYYY');
    await page.screenshot({ path: join(SHOTS, 'rail-new-patient.png') });
    await name.fill('Ada Brook');
    await dob.fill('14/03/1979');
    await rail(page).getByRole('button', { name: 'Add patient' }).click();
    await rail(page).getByRole('alert').getByText('Write the date of birth as MM/DD/YYYY, for example 03/14/1979.', { exact: true }).waitFor();
    await dob.fill('3/14/79');
    await rail(page).getByRole('button', { name: 'Add patient' }).click();
    await page.getByRole('heading', { name: 'Ada Brook' }).waitFor();
    assert.equal((await rpc('all', { store: 'patients' })).find((p) => p.name === 'Ada Brook').dob, '1979-03-14');
  });
});

describe('today screen', () => {
  it('counts today\'s notes and open drafts with the separator rule', async (t) => {
    const { app, page, corwin, rpc } = await openSynthetic(t);
    const today = await app.rpc('today');
    const todayButton = rail(page).getByRole('button', { name: /^Today/ });
    assert.equal(await todayButton.getAttribute('aria-current'), 'page');

    const nell = await rpc('createPatient', { name: 'Nell Harrow' });
    await visit(rpc, corwin.id, { date: '2026-01-05' });
    await visit(rpc, nell.id, { date: '2026-01-06' });
    await page.reload();
    assert.equal(await todayButton.locator('.rail__meta').textContent(), ' · 2 open');
    assert.equal(await rail(page).locator('.dot[title="Open note"]').count(), 2);

    const install = new Installation();
    t.after(() => install.remove());
    await install.start();
    const { workspace } = await install.rpc('openSyntheticWorkspace');
    const [p] = await install.rpc('all', { wsId: workspace.id, store: 'patients' });
    const v = await install.rpc('createVisit', { wsId: workspace.id, patientId: p.id, actor: 'Dr Test' });
    await install.rpc('writeNote', { wsId: workspace.id, visitId: v.id, dictation: 'Pain 4/10.', actor: 'Dr Test' });
    await install.rpc('finalizeVisit', { wsId: workspace.id, visitId: v.id, actor: 'Dr Test' });
    await page.goto(install.address());
    await rail(page).getByRole('button', { name: /^Today/ }).locator('.rail__meta', { hasText: '1 note' }).waitFor();
    assert.equal(await rail(page).getByRole('button', { name: /^Today/ }).locator('.rail__meta').textContent(), '1 note');
    assert.equal(v.date, today);
  });

  it('lists an imported note dated today as "Imported", and the synthetic steps until a note is dictated', async (t) => {
    const { app, page, rpc } = await openSynthetic(t);
    const today = await app.rpc('today');
    await page.getByRole('heading', { name: 'Try it in three steps' }).waitFor();
    const note = ['Patient: Ada Vance', `Date of Service: ${today}`, 'Subjective: Neck pain 6/10.', 'Plan: Continue.'].join('\n');
    const read = await app.rpc('readArchiveFiles', { files: [{ name: 'vance.txt', bytes: Buffer.from(note).toString('base64') }] });
    const grouping = await rpc('groupArchive', { notes: read.parsed });
    await rpc('importGroup', { group: grouping.groups[0], choice: 'new', actor: 'Dr Test' });
    await page.reload();
    const table = page.locator('.panel', { has: page.getByRole('heading', { name: 'Today and open notes' }) });
    await table.getByRole('row', { name: /Ada Vance.*Visit 1.*Imported/ }).waitFor();
    // An imported note is not a dictated one: the first steps stay.
    await page.getByRole('heading', { name: 'Try it in three steps' }).waitFor();
    await page.screenshot({ path: join(SHOTS, 'today.png') });
    await page.setViewportSize({ width: 800, height: 700 });
    await page.screenshot({ path: join(SHOTS, 'today-narrow.png') });
  });

  it('"Record your first note." in a practice without patients opens the form and creates nothing', async (t) => {
    const { app, page } = await openInstallation(t, suite);
    const { workspace } = await app.rpc('createLocalPracticeWorkspace', { name: 'Harrowgate PT' });
    await page.goto(app.address());
    await closeTour(page);
    await rail(page).getByText('No patients yet.').waitFor();
    await page.getByRole('button', { name: 'Record your first note.' }).click();
    await rail(page).getByLabel('Patient name').waitFor();
    assert.deepEqual(await app.rpc('all', { wsId: workspace.id, store: 'patients' }), []);
    assert.deepEqual(await app.rpc('all', { wsId: workspace.id, store: 'visits' }), []);
  });
});

describe('patient screen', () => {
  it('offers the next visit number, lists one date\'s visits higher number first, and continues an open note', async (t) => {
    const { page, corwin, rpc } = await openSynthetic(t);
    await visit(rpc, corwin.id, { date: '2026-02-02', dictation: 'Pain 7/10. Cervical rotation left 60 degrees.', finalize: true });
    await visit(rpc, corwin.id, { date: '2026-02-09', dictation: 'Pain 5/10.', finalize: true });
    await visit(rpc, corwin.id, { date: '2026-02-09', dictation: 'Pain 4/10.', finalize: true });
    await page.reload();
    await rail(page).getByRole('button', { name: 'Corwin Ashcombe' }).click();
    await page.getByText(/^Born .* · 3 visits on record$/).waitFor();
    const rows = page.locator('.fmt-table tbody tr');
    assert.deepEqual(
      (await rows.allTextContents()).map((row) => row.replace(/\s+/g, ' ')),
      ['Visit 302/09/2026Finalized1', 'Visit 202/09/2026Finalized1', 'Visit 102/02/2026Finalized2'],
    );
    await page.screenshot({ path: join(SHOTS, 'patient.png') });
    await page.setViewportSize({ width: 800, height: 700 });
    await page.screenshot({ path: join(SHOTS, 'patient-narrow.png') });
    await page.setViewportSize({ width: 1440, height: 900 });

    await page.getByRole('button', { name: 'Start visit 4' }).click();
    await page.getByRole('button', { name: 'All visits' }).waitFor();
    const visits = await rpc('all', { store: 'visits' });
    assert.equal(visits.filter((v) => v.status === 'draft').length, 1);
    await rail(page).getByRole('button', { name: 'Corwin Ashcombe' }).click();
    await page.getByRole('button', { name: 'Continue open note' }).waitFor();
    assert.equal(await page.getByRole('button', { name: /^Start visit/ }).count(), 0);
  });
});
