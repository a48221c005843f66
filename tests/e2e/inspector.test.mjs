// Browser tests of the inspector panel: values beside the previous visit, trend lines, the
// next-visit plan and the record of actions, against a real `quillon serve`.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { browserSuite, closeTour, openInstallation, sourceDir } from './harness.mjs';

const SHOTS = process.env.QUILLON_E2E_SHOTS ?? join(sourceDir, 'build', 'e2e-screenshots');

const suite = browserSuite();

async function openSynthetic(t) {
  const { app, context, page } = await openInstallation(t, suite);
  const { workspace } = await app.rpc('openSyntheticWorkspace');
  const wsId = workspace.id;
  const [corwin] = await app.rpc('all', { wsId, store: 'patients' });
  const rpc = (method, params = {}) => app.rpc(method, { wsId, ...params });
  return { app, page, wsId, corwin, rpc };
}

async function visit(rpc, patientId, date, dictation, finalize) {
  const v = await rpc('createVisit', { patientId, actor: 'Dr Test', date });
  if (dictation) await rpc('writeNote', { visitId: v.id, dictation, actor: 'Dr Test' });
  if (finalize) await rpc('finalizeVisit', { visitId: v.id, actor: 'Dr Test' });
  return v;
}

/** Loads the page and opens a visit's note through the rail and the patient screen. */
async function openNote(app, page, patientName, visitNumber) {
  await page.goto(app.address());
  await page.locator('.app').waitFor();
  await closeTour(page);
  await page.getByRole('navigation', { name: 'Patients' }).getByRole('button', { name: patientName }).click();
  await page.getByRole('button', { name: 'Visit ' + visitNumber, exact: true }).click();
  await page.getByRole('button', { name: 'All visits' }).waitFor();
}

const panel = (page) => page.getByRole('complementary', { name: 'Values, plan and record of actions' });

describe('values', () => {
  it('a first visit has nothing to compare and no trend line yet', async (t) => {
    const { app, page, corwin, rpc } = await openSynthetic(t);
    await visit(rpc, corwin.id, '2026-04-01', 'Pain 6/10.', false);
    await openNote(app, page, 'Corwin Ashcombe', 1);
    await panel(page).getByText('First visit on record — nothing to compare yet.').waitFor();
    await panel(page).getByText('The trend line appears from the second visit.').waitFor();
    assert.equal(await panel(page).locator('.cmp td.v.muted').first().textContent(), '—');
    assert.equal(await panel(page).locator('.arrow').count(), 0);
  });

  it('judges changes from the previous visit, never blood pressure, and draws the trend', async (t) => {
    const { app, page, corwin, rpc } = await openSynthetic(t);
    await visit(rpc, corwin.id, '2026-04-01', 'Pain 6/10. Blood pressure 120/80. Cervical rotation left 40 degrees.', true);
    await visit(rpc, corwin.id, '2026-04-08', 'Pain 6/10. Cervical rotation left 45 degrees.', true);
    const open = await visit(rpc, corwin.id, '2026-04-15', 'Pain 4/10. Blood pressure 130/85. Cervical rotation left 50 degrees.', false);
    await openNote(app, page, 'Corwin Ashcombe', 3);

    await panel(page).getByText('Beside visit 2, 04/08/2026.').waitFor();
    const pain = panel(page).getByRole('row', { name: /^Pain/ });
    const arrow = pain.locator('.arrow');
    assert.equal(await arrow.textContent(), '▼ -2');
    assert.equal(await arrow.getAttribute('class'), 'arrow better');
    assert.equal(await arrow.getAttribute('title'), '-2');
    // Visit 2 has no blood pressure: compared with nothing, and never judged anyway.
    const bp = panel(page).getByRole('row', { name: /^Blood pressure/ });
    assert.equal(await bp.locator('.arrow').count(), 0);

    const rom = panel(page).locator('.trend__row', { hasText: /rotation/i });
    assert.equal(await rom.locator('polyline').getAttribute('points'), '4.0,24.0 60.0,14.0 116.0,4.0');
    assert.equal(await rom.locator('circle[data-highlight="true"]').getAttribute('fill'), 'var(--gold)');
    assert.equal(await rom.locator('circle[data-highlight="true"]').getAttribute('cx'), '116.0');
    await page.screenshot({ path: join(SHOTS, 'inspector-values.png') });

    // Within normal variation: alike for every measure, and the row says why.
    const note = await rpc('getVisit', { visitId: open.id });
    for (const [was, now] of [
      ['4/10', '5/10'],
      ['rotation 50°', 'rotation 47°'],
    ]) {
      const section = (await rpc('getVisit', { visitId: open.id })).sections.find((s) => s.body.includes(was));
      await rpc('editSection', { visitId: open.id, sectionKey: section.key, body: section.body.replace(was, now), actor: 'Dr Test' });
    }
    assert.ok(note);
    await openNote(app, page, 'Corwin Ashcombe', 3);
    for (const [name, text, why] of [
      [/^Pain/, '≈ -1', 'within normal variation: a change of less than 2 points is not counted'],
      [/rotation/i, '≈ +2', 'within normal variation: a change of less than 5° is not counted'],
    ]) {
      const row = panel(page).getByRole('row', { name });
      const changed = row.locator('.arrow');
      await changed.filter({ hasText: text }).waitFor();
      assert.equal(await changed.getAttribute('class'), 'arrow within');
      assert.equal(await row.locator('.arrow__why').textContent(), why);
    }
    await page.screenshot({ path: join(SHOTS, 'inspector-within-variation.png') });
    await page.setViewportSize({ width: 800, height: 700 });
    await page.screenshot({ path: join(SHOTS, 'inspector-within-variation-narrow.png'), fullPage: true });
  });

  it('the patient view shows every series with its course of care', async (t) => {
    const { app, page, corwin, rpc } = await openSynthetic(t);
    await visit(rpc, corwin.id, '2026-04-01', 'Pain 7/10.', true);
    await visit(rpc, corwin.id, '2026-04-08', 'Pain 3/10.', true);
    await page.goto(app.address());
    await page.locator('.app').waitFor();
    await closeTour(page);
    await page.getByRole('navigation', { name: 'Patients' }).getByRole('button', { name: 'Corwin Ashcombe' }).click();
    const row = panel(page).locator('.trend__row', { hasText: 'Pain' });
    await row.locator('.trend__points', { hasText: '7/10 → 3/10' }).waitFor();
    assert.equal(await row.locator('.arrow').textContent(), '▼ -4');
    assert.equal(await panel(page).getByRole('tab', { name: 'Values' }).getAttribute('aria-selected'), 'true');
    assert.equal(await panel(page).getByRole('tab').count(), 1);
  });
});

describe('plan and record of actions', () => {
  it('opens a finalized note on its draft plan, and approving locks the text', async (t) => {
    const { app, page, corwin, rpc } = await openSynthetic(t);
    const first = await visit(rpc, corwin.id, '2026-04-01', await app.rpc('sampleDictation'), true);
    await rpc('draftPlan', { visitId: first.id, actor: 'Dr Test' });
    await openNote(app, page, 'Corwin Ashcombe', 1);
    const planTab = panel(page).getByRole('tab', { name: 'Next visit' });
    await panel(page).getByText('Draft — for your approval').waitFor();
    assert.equal(await planTab.getAttribute('aria-selected'), 'true');
    await panel(page).getByText('Suggestions only. Clinical decisions are yours; nothing here is a diagnosis.').waitFor();
    await page.screenshot({ path: join(SHOTS, 'inspector-plan.png') });

    const text = panel(page).getByRole('textbox', { name: 'Plan for the next visit' });
    await text.fill('Continue 2x/wk for 4 weeks.');
    await panel(page).getByRole('button', { name: 'Approve plan' }).click();
    await panel(page).locator('.label', { hasText: /^Approved / }).waitFor();
    assert.equal(await text.getAttribute('readonly'), '');
    assert.equal(await panel(page).getByRole('button', { name: 'Approve plan' }).count(), 0);
    const stored = await rpc('getVisit', { visitId: first.id });
    assert.equal(stored.plan.status, 'approved');
    assert.equal(stored.plan.text, 'Continue 2x/wk for 4 weeks.');
  });

  it('shows an intact chain of one entry, and a chain changed behind its back as broken', async (t) => {
    const { app, page, wsId, corwin, rpc } = await openSynthetic(t);
    const v = await visit(rpc, corwin.id, '2026-04-01', null, false);
    await openNote(app, page, 'Corwin Ashcombe', 1);
    await panel(page).getByRole('tab', { name: 'Record of actions' }).click();
    await panel(page).getByText('Chain intact — 1 entries, each sealed to the one before.').waitFor();
    const hash = await panel(page).locator('.audit__hash').textContent();
    assert.match(hash, /^[0-9a-f]{24}…$/);
    await page.screenshot({ path: join(SHOTS, 'inspector-record.png') });

    const database = join(app.dataDir, `quillon-ws-${wsId}.sqlite`);
    execFileSync('sqlite3', [database, `UPDATE audit SET json = replace(json, '"actor":"Dr Test"', '"actor":"Someone else"') WHERE note_id = '${v.id}'`]);
    await openNote(app, page, 'Corwin Ashcombe', 1);
    await panel(page).getByRole('tab', { name: 'Record of actions' }).click();
    await panel(page).getByText('Chain broken: An entry was changed after it was written.').waitFor();
  });
});
