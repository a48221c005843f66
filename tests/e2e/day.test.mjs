// Browser tests of a clinic day as a new clinician meets it: a practice workspace that names its
// clinician, a note refused while empty, finalized with focus following the work, an addendum
// sealed under the locked note and carried into the copied text, and the narrow window beside
// the chart (patients in a drawer, the note across the width, no sideways scrolling).
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { browserSuite, closeTour, openInstallation, sourceDir } from './harness.mjs';

const SHOTS = process.env.QUILLON_E2E_SHOTS ?? join(sourceDir, 'build', 'e2e-screenshots');
const suite = browserSuite();
const SIZES = [
  [1440, 900],
  [1280, 720],
  [800, 700],
];

const note = (page) => page.getByRole('article', { name: 'The note' });
const status = (page, text) => page.getByRole('status').filter({ hasText: text });
const alert = (page, text) => page.getByRole('alert').filter({ hasText: text });
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return { text: (el?.textContent ?? '').trim(), tag: el?.tagName ?? '', inNote: Boolean(el?.closest('#the-note')) };
  });

async function shots(page, name) {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(SHOTS, `${name}-${width}x${height}.png`) });
  }
  await page.setViewportSize({ width: 1440, height: 900 });
}

/** A practice workspace made on the welcome screen, as a new clinician makes it. */
async function openPractice(t) {
  const { app, context, page } = await openInstallation(t, suite);
  await page.goto(app.address());
  const local = page.getByRole('region', { name: 'Without an account' });
  await local.getByLabel('Practice name').fill('Harbour Physio');
  const create = local.getByRole('button', { name: /on this computer only$/ });
  // Not without the clinician's name: the record of actions would name nobody.
  assert.equal(await create.isDisabled(), true);
  await local.getByLabel('Your name, as your notes and the record of actions will name you').fill('Dr. Mara Lane');
  await local.scrollIntoViewIfNeeded();
  await shots(page, 'day-welcome');
  await create.click();
  await closeTour(page);
  const [workspace] = await app.rpc('listWorkspaces');
  assert.equal(workspace.clinician, 'Dr. Mara Lane');
  const wsId = workspace.id;
  const rpc = (method, params = {}) => app.rpc(method, { wsId, ...params });
  return { app, context, page, wsId, rpc };
}

async function openVisit(page, patientName, visitNumber) {
  const rail = page.getByRole('navigation', { name: 'Patients' });
  const toggle = page.getByRole('button', { name: 'Patients', exact: true });
  if (await toggle.isVisible()) await toggle.click();
  await rail.getByRole('button', { name: patientName }).click();
  await page.getByRole('button', { name: 'Visit ' + visitNumber, exact: true }).click();
  await page.getByRole('button', { name: 'All visits' }).waitFor();
}

describe('a signed note and its addenda', () => {
  it('is refused empty, finalized by the named clinician, and grows by sealed addenda', async (t) => {
    const { app, context, page, rpc } = await openPractice(t);
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    // The clinician's name is changed from the top bar.
    await page.getByRole('button', { name: 'Dr. Mara Lane' }).click();
    const nameField = page.getByLabel('Your name, as your notes and the record of actions name you from now on');
    await nameField.fill('Dr. Mara Lane, DC');
    await shots(page, 'day-clinician');
    await page.getByRole('button', { name: 'Save' }).click();
    await page.getByRole('button', { name: 'Dr. Mara Lane, DC' }).waitFor();
    await page.getByRole('button', { name: 'Dr. Mara Lane, DC' }).click();
    await nameField.fill('Dr. Mara Lane');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Dr. Mara Lane', exact: true }).waitFor();
    const patient = await rpc('createPatient', { name: 'Avery Quint' });
    const visit = await rpc('createVisit', { patientId: patient.id, actor: 'Dr. Mara Lane', date: '2026-05-04' });
    await page.reload();
    await closeTour(page);
    await openVisit(page, 'Avery Quint', 1);

    // Nothing written: nothing to lock.
    await page.getByRole('button', { name: 'Finalize note' }).click();
    await alert(page, 'There is nothing to finalize yet: write or type the note first.').waitFor();
    await assert.rejects(rpc('finalizeVisit', { visitId: visit.id, actor: 'Dr. Mara Lane' }), /nothing to finalize/);
    assert.equal((await rpc('getVisit', { visitId: visit.id })).status, 'draft');

    // Write: focus moves into the note.
    const dictation = await app.rpc('sampleDictation', { followUp: false });
    await page.getByLabel('Dictation — what you said, or type and paste here').fill(dictation);
    await page.getByRole('button', { name: 'Write the note' }).click();
    await note(page).waitFor();
    await page.waitForFunction(() => Boolean(document.activeElement?.closest('#the-note')));

    // Finalize: focus on Finalize now, then on Export PDF once the note is locked.
    await page.getByRole('button', { name: 'Finalize note' }).click();
    assert.equal((await focused(page)).text, 'Finalize now');
    await page.keyboard.press('Enter');
    await status(page, 'Finalized. The suggested plan').waitFor();
    await page.waitForFunction(() => document.activeElement?.textContent === 'Export PDF');
    await page.getByText(/^Finalized \d.* by Dr\. Mara Lane$/).waitFor();

    // An addendum: empty is refused, text is sealed and shown under the locked note.
    await page.getByRole('button', { name: 'Add an addendum' }).click();
    assert.equal((await focused(page)).tag, 'TEXTAREA');
    await page.getByRole('button', { name: 'Add the addendum' }).click();
    await alert(page, 'Write the addendum first').waitFor();
    await page.keyboard.type('Patient called: headache eased by evening.');
    await page.getByRole('button', { name: 'Add the addendum' }).click();
    await status(page, 'Addendum added and sealed').waitFor();
    const heading = note(page).getByRole('heading', { name: /^Addendum — .* · Dr\. Mara Lane$/ });
    await heading.waitFor();
    assert.match((await focused(page)).text, /^Addendum — /);
    await note(page).getByText('Patient called: headache eased by evening.').waitFor();

    const stored = await rpc('getVisit', { visitId: visit.id });
    assert.equal(stored.status, 'finalized');
    assert.equal(stored.finalizedBy, 'Dr. Mara Lane');
    assert.equal(stored.addenda.length, 1);
    const trail = await rpc('listAuditEntries', { noteId: visit.id });
    assert.deepEqual([...new Set(trail.map((e) => e.actor))], ['Dr. Mara Lane']);
    assert.equal(trail.at(-1).action, 'addendum-added');
    assert.equal((await rpc('verifyChain', { noteId: visit.id })).ok, true);

    // Copy as text carries the addendum; its line sits beside the buttons.
    await page.getByRole('button', { name: 'Copy as text' }).click();
    await page.locator('.note-actions').getByRole('status').filter({ hasText: 'Copied.' }).waitFor();
    const text = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(text, /\n\nAddendum — .* · Dr\. Mara Lane\nPatient called: headache eased by evening\.$/);

    await heading.scrollIntoViewIfNeeded();
    await shots(page, 'day-addendum');

    // The locked note still shows what was dictated, on request.
    await page.getByText('Show what was dictated').click();
    await page.locator('.note-dictated__text').waitFor();

    // A search result names the visit and its date, and marks the words it matched.
    await page.getByRole('searchbox', { name: 'Search patients and notes' }).fill('blind spot');
    const result = page.getByRole('navigation', { name: 'Patients' }).getByRole('button', { name: /Visit 1 · 05\/04\/2026/ });
    await result.waitFor();
    assert.equal(await result.locator('mark').textContent(), 'blind spot');
    await page.screenshot({ path: join(SHOTS, 'day-search-1440x900.png') });
  });
});

describe('the narrow window beside the chart', () => {
  it('puts the patients in a drawer and gives the note the width, with no sideways scrolling', async (t) => {
    const { app, page, rpc } = await openPractice(t);
    const patient = await rpc('createPatient', { name: 'Avery Quint' });
    const visit = await rpc('createVisit', { patientId: patient.id, actor: 'Dr. Mara Lane', date: '2026-05-04' });
    const dictation = await app.rpc('sampleDictation', { followUp: false });
    await rpc('writeNote', { visitId: visit.id, dictation, actor: 'Dr. Mara Lane' });
    await page.setViewportSize({ width: 800, height: 700 });
    await page.reload();
    await closeTour(page);

    const rail = page.getByRole('navigation', { name: 'Patients' });
    const toggle = page.getByRole('button', { name: 'Patients', exact: true });
    assert.equal(await rail.getByRole('button', { name: 'Avery Quint' }).isVisible(), false);
    await toggle.click();
    assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
    await rail.getByRole('button', { name: 'Avery Quint' }).click();
    // Choosing closes the drawer.
    await page.waitForFunction(() => !document.querySelector('.app--rail-open'));
    await page.getByRole('button', { name: 'Visit 1', exact: true }).click();
    await note(page).waitFor();

    const sizes = await page.evaluate(() => ({
      scrollWidth: document.documentElement.scrollWidth,
      clientWidth: document.documentElement.clientWidth,
      note: document.querySelector('#the-note').getBoundingClientRect().width,
    }));
    assert.ok(sizes.scrollWidth <= sizes.clientWidth, JSON.stringify(sizes));
    assert.ok(sizes.note >= 560, JSON.stringify(sizes));
    // The values panel is under the note, not beside it.
    const panel = await page.getByRole('complementary', { name: 'Values, plan and record of actions' }).boundingBox();
    const article = await note(page).boundingBox();
    assert.ok(panel.y >= article.y + article.height, JSON.stringify({ panel, article }));
    await page.screenshot({ path: join(SHOTS, 'day-narrow-note-800x700.png') });
    await toggle.click();
    await page.screenshot({ path: join(SHOTS, 'day-narrow-drawer-800x700.png') });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.app--rail-open'));

    // A skip link leads to the note; the inspector's tabs move with the arrow keys.
    await page.keyboard.press('Tab');
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.evaluate(() => document.body.focus());
    await page.locator('.skip-link').focus();
    assert.equal((await focused(page)).text, 'Skip to the note');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'the-note');
    await rpc('draftPlan', { visitId: visit.id, actor: 'Dr. Mara Lane' });
    const tabs = page.getByRole('tablist');
    await tabs.getByRole('tab', { name: 'Values' }).focus();
    await page.keyboard.press('ArrowRight');
    await tabs.getByRole('tab', { name: 'Next visit', selected: true }).waitFor();
    assert.equal((await focused(page)).text, 'Next visit');
    await page.keyboard.press('End');
    await tabs.getByRole('tab', { name: 'Record of actions', selected: true }).waitFor();
    await page.keyboard.press('ArrowRight');
    await tabs.getByRole('tab', { name: 'Values', selected: true }).waitFor();
  });
});

describe('the plan for the next visit', () => {
  it('counts two visits of one day once each, in their order', async (t) => {
    const { page, rpc } = await openPractice(t);
    const patient = await rpc('createPatient', { name: 'Avery Quint' });
    const visits = [];
    for (const dictation of ['Neck pain 6/10. Plan: 2x/wk x 2 wks.', 'Neck pain 5/10. Second note of the day.']) {
      const visit = await rpc('createVisit', { patientId: patient.id, actor: 'Dr. Mara Lane', date: '2026-05-04' });
      await rpc('writeNote', { visitId: visit.id, dictation, actor: 'Dr. Mara Lane' });
      await rpc('finalizeVisit', { visitId: visit.id, actor: 'Dr. Mara Lane' });
      visits.push(visit);
    }
    const plan = await rpc('draftPlan', { visitId: visits[1].id, actor: 'Dr. Mara Lane' });
    assert.ok(plan.plan.lines.includes('Visit 3 of 4 in the current plan (2x/wk for 2 weeks).'), plan.plan.text);
    await page.reload();
    await closeTour(page);
    await openVisit(page, 'Avery Quint', 2);
    await page.getByRole('tab', { name: 'Next visit' }).click();
    const box = page.getByRole('textbox', { name: 'Plan for the next visit' });
    assert.match(await box.inputValue(), /Visit 3 of 4 in the current plan/);

    // Approve: the line that says so takes the focus, and names who approved it.
    await page.getByRole('button', { name: 'Approve plan' }).click();
    await page.waitForFunction(() => /^Approved .* by Dr\. Mara Lane$/.test(document.activeElement?.textContent ?? ''));
  });
});
