// Browser tests of the note screen: the dictation written into the note, section edits,
// finalizing, PDF export and copying, recordings uploaded and recorded, and transcription
// against the stand-in service. Transcription polls every three seconds; these tests drive the
// page's clock (Playwright's fake timers) instead of waiting, so the product has no switch for it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, it } from 'node:test';
import { chromium } from 'playwright-core';
import { browserSuite, closeContext, closeTour, Installation, newContext, openInstallation, sourceDir } from './harness.mjs';

const SHOTS = process.env.QUILLON_E2E_SHOTS ?? join(sourceDir, 'build', 'e2e-screenshots');
const suite = browserSuite();

const POLL_MS = 3000;
const TOO_LONG = 'Transcription is taking longer than three minutes. Your recording is saved with this visit; try again shortly.';

/** A WAV of a few spoken words, made once per run. */
let spokenWav = null;
function spoken() {
  if (!spokenWav) {
    spokenWav = join(mkdtempSync(join(tmpdir(), 'quillon-note-')), 'dictation.wav');
    execFileSync('espeak-ng', ['-w', spokenWav, 'Neck pain four out of ten today. Cervical rotation left sixty degrees.']);
  }
  return spokenWav;
}

async function openSynthetic(t) {
  const { app, context, page } = await openInstallation(t, suite);
  const { workspace } = await app.rpc('openSyntheticWorkspace');
  const wsId = workspace.id;
  const [corwin] = await app.rpc('all', { wsId, store: 'patients' });
  const rpc = (method, params = {}) => app.rpc(method, { wsId, ...params });
  return { app, context, page, wsId, corwin, rpc };
}

/** Loads the page and opens a visit's note through the rail and the patient screen. */
async function openNote(app, page, patientName, visitNumber) {
  // Once loaded, the address has lost its key; going to it again would only change the fragment.
  if (page.url().startsWith(app.origin)) await page.reload();
  else await page.goto(app.address());
  await closeTour(page);
  await page.getByRole('navigation', { name: 'Patients' }).getByRole('button', { name: patientName }).click();
  await page.getByRole('button', { name: 'Visit ' + visitNumber, exact: true }).click();
  await page.getByRole('button', { name: 'All visits' }).waitFor();
}

/** Learns the workspace's format from the three sample notes the format screen offers. */
async function learnSampleFormat(rpc) {
  const names = ['fallowmere-note-1.docx', 'fallowmere-note-2.pdf', 'fallowmere-note-3.txt'];
  const files = names.map((name) => ({
    name,
    bytes: readFileSync(join(sourceDir, 'web/public/samples', name)).toString('base64'),
  }));
  await rpc('learnAndSaveFormat', { files });
}

const panel = (page) => page.getByRole('complementary', { name: 'Values, plan and record of actions' });
const note = (page) => page.getByRole('article', { name: 'The note' });
const status = (page, text) => page.getByRole('status').filter({ hasText: text });
const alert = (page, text) => page.getByRole('alert').filter({ hasText: text });

async function actions(rpc, visitId) {
  return (await rpc('listAuditEntries', { noteId: visitId })).map((e) => [e.action, e.detail]);
}

describe('writing, editing and finalizing', () => {
  it('the values check says every dictated value is in the note, and names one an edit changed', async (t) => {
    const { app, page, corwin, rpc } = await openSynthetic(t);
    const visit = await rpc('createVisit', { patientId: corwin.id, actor: 'Dr Test', date: '2026-05-04' });
    await openNote(app, page, 'Corwin Ashcombe', 1);
    const box = page.getByLabel('Dictation — what you said, or type and paste here');
    await box.fill('Neck pain is six out of ten today. Blood pressure 132 over 84. Cervical rotation 60 degrees on the left.');
    await page.getByRole('button', { name: 'Write the note' }).click();
    await note(page).waitFor();
    const check = page.getByRole('status', { name: 'Values check' });
    const clean = await rpc('checkValueFidelity', { visitId: visit.id });
    assert.ok(clean.clean && clean.dictated >= 3, JSON.stringify(clean));
    await check.getByText(`All ${clean.dictated} values you dictated are in the note.`).waitFor();

    // The clinician changes a dictated number by hand: the check runs on the note as it stands.
    const stored = await rpc('getVisit', { visitId: visit.id });
    const section = stored.sections.find((s) => s.body.includes('6/10'));
    assert.ok(section, 'a section holds the pain score');
    await note(page).getByLabel(section.heading, { exact: true }).fill(section.body.replace('6/10', '8/10'));
    await page.getByRole('heading', { name: 'Corwin Ashcombe' }).click();
    await check.getByText('Changed in the note').waitFor();
    const changed = await rpc('checkValueFidelity', { visitId: visit.id });
    await check.getByText(changed.changed[0].text, { exact: true }).waitFor();
    assert.match(changed.changed[0].text, /6\/10/);
    await page.screenshot({ path: join(SHOTS, 'note-values-changed.png') });
  });

  it('numbers said as clinicians say them: both sides and a spoken composite are written, and a lost number is named', async (t) => {
    const { app, page, corwin, rpc } = await openSynthetic(t);
    const visit = await rpc('createVisit', { patientId: corwin.id, actor: 'Dr Test', date: '2026-05-04' });
    await openNote(app, page, 'Corwin Ashcombe', 1);
    const box = page.getByLabel('Dictation — what you said, or type and paste here');
    await box.fill('Cervical side bending forty right and thirty five left. Pulse one oh eight. ' +
      'Walked three hundred meters in six minutes.');
    await page.getByRole('button', { name: 'Write the note' }).click();
    await note(page).waitFor();
    // The sections are edit boxes: their text is their value.
    const text = (await note(page).locator('textarea').evaluateAll((boxes) => boxes.map((b) => b.value))).join('\n');
    assert.match(text, /Right Lateral Flexion 40°|right lateral flexion 40°/i, text);
    assert.match(text, /Left Lateral Flexion 35°|left lateral flexion 35°/i, text);
    assert.match(text, /\b108\b/, text);
    assert.doesNotMatch(text, /\b1 0 8\b|\b1 45\b/, text);
    assert.match(text, /in 6 minutes/, text);
    const check = page.getByRole('status', { name: 'Values check' });
    // Both sides, the pulse and the walk: four values, and every number with them.
    await check.getByText('All 4 values you dictated are in the note.').waitFor();
    const clean = await rpc('checkValueFidelity', { visitId: visit.id });
    assert.deepEqual(clean.numbers, { said: 5, matched: 5 });

    // The walk's time is no value the reader knows; taken out by hand, it is still missed.
    const stored = await rpc('getVisit', { visitId: visit.id });
    const section = stored.sections.find((s) => s.body.includes('in 6 minutes'));
    await note(page).getByLabel(section.heading, { exact: true }).fill(section.body.replace(' in 6 minutes', ''));
    await page.getByRole('heading', { name: 'Corwin Ashcombe' }).click();
    await check.getByText('Not in the note', { exact: true }).waitFor();
    await check.getByText('6 (from "in 6 minutes")', { exact: true }).waitFor();
    await check.getByText('4 of 4 values you dictated are in the note as dictated. 1 number you dictated is not in the note.').waitFor();
    await page.screenshot({ path: join(SHOTS, 'note-values-number-missing.png') });
  });

  it('the sample dictation is written into sections; an edit on blur is recorded', async (t) => {
    const { app, page, corwin, rpc } = await openSynthetic(t);
    await learnSampleFormat(rpc);
    const visit = await rpc('createVisit', { patientId: corwin.id, actor: 'Dr Test', date: '2026-05-04' });
    await openNote(app, page, 'Corwin Ashcombe', 1);

    // Only white space: refused, nothing written.
    const box = page.getByLabel('Dictation — what you said, or type and paste here');
    await box.fill('  \n\n ');
    await page.getByRole('button', { name: 'Write the note' }).click();
    await alert(page, 'There is no dictation yet. Record, upload a recording, or type it in.').waitFor();
    assert.equal((await rpc('getVisit', { visitId: visit.id })).sections.length, 0);

    // The first visit of the synthetic patient is offered the first sample.
    await page.getByRole('button', { name: 'Use the sample dictation' }).click();
    assert.match(await box.inputValue(), /^Okay, this is Corwin Ashcombe, follow up for neck pain\./);
    await page.getByRole('button', { name: 'Write the note' }).click();
    await note(page).waitFor();
    const stored = await rpc('getVisit', { visitId: visit.id });
    assert.ok(stored.sections.length > 1);
    for (const s of stored.sections) await note(page).getByText(s.heading, { exact: true }).first().waitFor();
    // The learned format's usual wording is listed for review, section by section.
    const review = stored.sections.flatMap((s) => [...s.fromFormat, ...s.standardWording]);
    assert.ok(review.length > 0, 'the learned format gives usual wording to review');
    await page.getByText('Written in your usual wording — check before you finalize:').waitFor();
    assert.deepEqual(await page.locator('.note-review li').allTextContents(), review);
    // The dictation panel hides behind its link once a note exists.
    await page.getByRole('button', { name: 'Show dictation and recorder' }).waitFor();
    assert.equal(await box.count(), 0);

    const section = stored.sections.find((s) => s.body.trim());
    const edit = note(page).getByLabel(section.heading, { exact: true });
    await edit.fill(section.body + '\nPatient asked about ergonomics.');
    // Nothing is saved while typing; leaving the box saves it.
    assert.equal((await rpc('getVisit', { visitId: visit.id })).sections.find((s) => s.key === section.key).body, section.body);
    await page.getByRole('heading', { name: 'Corwin Ashcombe' }).click();
    await panel(page).getByRole('tab', { name: 'Record of actions' }).click();
    await panel(page).getByText('edited', { exact: true }).waitFor();
    const after = (await rpc('getVisit', { visitId: visit.id })).sections.find((s) => s.key === section.key);
    assert.match(after.body, /ergonomics/);
    assert.deepEqual((await actions(rpc, visit.id)).filter(([a]) => a === 'edited').length, 1);

    // Leaving an unchanged box records nothing.
    await edit.focus();
    await page.getByRole('heading', { name: 'Corwin Ashcombe' }).click();
    await page.waitForTimeout(300);
    assert.deepEqual((await actions(rpc, visit.id)).filter(([a]) => a === 'edited').length, 1);

    // The typical-length warning: past 2.5 times the usual length and past 40 words, not at it.
    const usual = (await rpc('getVisit', { visitId: visit.id })).sections.find((s) => s.typicalWords > 0);
    assert.ok(usual, 'the learned format knows usual lengths');
    const limit = Math.max(Math.floor(2.5 * usual.typicalWords), 40);
    const words = (n) => Array.from({ length: n }, (_, i) => 'word' + i).join(' ');
    const warning = note(page).getByText('Longer than your usual ' + usual.typicalWords + ' words here.');
    for (const [n, shown] of [
      [limit + 1, true],
      [limit, false],
    ]) {
      await note(page).getByLabel(usual.heading, { exact: true }).fill(words(n));
      await page.getByRole('heading', { name: 'Corwin Ashcombe' }).click();
      if (shown) {
        await warning.waitFor();
      } else {
        for (let i = 0; i < 100; i++) {
          const body = (await rpc('getVisit', { visitId: visit.id })).sections.find((s) => s.key === usual.key).body;
          if (body === words(n)) break;
          await page.waitForTimeout(50);
        }
        await warning.waitFor({ state: 'detached' });
        await page.waitForTimeout(300);
        assert.equal(await warning.count(), 0, `${n} words`);
      }
    }

    // Clearing the date changes nothing; a chosen date rewrites the date, not the number.
    const date = page.getByLabel('Date of service');
    await date.fill('');
    await page.waitForTimeout(200);
    assert.equal((await rpc('getVisit', { visitId: visit.id })).date, '2026-05-04');
    await date.fill('2026-05-06');
    await page.getByText(/^Visit 1 · .*05.*06/).waitFor();
    const moved = await rpc('getVisit', { visitId: visit.id });
    assert.equal(moved.date, '2026-05-06');
    assert.equal(moved.visitNumber, 1);

    await page.getByRole('heading', { name: 'Corwin Ashcombe' }).click();
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.screenshot({ path: join(SHOTS, 'note-draft.png') });
    await page.setViewportSize({ width: 800, height: 700 });
    await page.screenshot({ path: join(SHOTS, 'note-draft-narrow.png') });
  });

  it('finalizing locks the note, drafts the plan and opens it; the next visit gets the follow-up sample', async (t) => {
    const { app, page, corwin, rpc } = await openSynthetic(t);
    const visit = await rpc('createVisit', { patientId: corwin.id, actor: 'Dr Test', date: '2026-05-04' });
    const first = await app.rpc('sampleDictation', { followUp: false });
    await rpc('writeNote', { visitId: visit.id, dictation: first, actor: 'Dr Test' });
    await openNote(app, page, 'Corwin Ashcombe', 1);

    await page.getByRole('button', { name: 'Finalize note' }).click();
    await page.getByText('Lock this note for Corwin Ashcombe and add it to the record?').waitFor();
    await page.getByRole('button', { name: 'Keep editing' }).click();
    await page.getByRole('button', { name: 'Finalize note' }).click();
    await page.getByRole('button', { name: 'Finalize now' }).click();
    await status(page, 'Finalized. The suggested plan for the next visit is in the panel on the right, for your approval.').waitFor();

    // Locked: no text boxes, no dictation, the export actions instead.
    await page.getByText(/^Visit 1 · .* · Finalized · All visits$/).waitFor();
    assert.equal(await note(page).locator('textarea').count(), 0);
    assert.equal(await page.getByLabel('Date of service').count(), 0);
    await page.getByText(/^Finalized \d/).waitFor();
    await page.getByRole('button', { name: 'Export PDF' }).waitFor();
    // The inspector opens on the drafted plan.
    await panel(page).getByRole('tab', { name: 'Next visit', selected: true }).waitFor();
    await panel(page).getByText('Draft — for your approval').waitFor();
    const stored = await rpc('getVisit', { visitId: visit.id });
    assert.equal(stored.status, 'finalized');
    assert.equal(stored.plan.status, 'draft');
    await page.screenshot({ path: join(SHOTS, 'note-finalized.png') });
    await page.setViewportSize({ width: 800, height: 700 });
    await page.screenshot({ path: join(SHOTS, 'note-finalized-narrow.png') });
    await page.setViewportSize({ width: 1440, height: 900 });

    // A dictated visit is on record now: a new visit offers the follow-up sample.
    await page.getByRole('button', { name: 'All visits' }).click();
    await page.getByRole('button', { name: 'Start visit 2' }).click();
    await page.getByRole('button', { name: 'Use the sample dictation' }).click();
    assert.match(
      await page.getByLabel('Dictation — what you said, or type and paste here').inputValue(),
      /^Corwin Ashcombe, follow up for neck pain\./,
    );
  });

  it('another visit starts from its own stored dictation', async (t) => {
    const { app, page, corwin, rpc } = await openSynthetic(t);
    const v1 = await rpc('createVisit', { patientId: corwin.id, actor: 'Dr Test', date: '2026-05-04' });
    await rpc('writeNote', { visitId: v1.id, dictation: 'Pain 6/10.', actor: 'Dr Test' });
    await rpc('finalizeVisit', { visitId: v1.id, actor: 'Dr Test' });
    const v2 = await rpc('createVisit', { patientId: corwin.id, actor: 'Dr Test', date: '2026-05-11' });
    await rpc('setDateOfService', { visitId: v2.id, date: '2026-05-11', actor: 'Dr Test' });
    await openNote(app, page, 'Corwin Ashcombe', 2);
    await page.getByRole('button', { name: 'Write the note' }).waitFor();
    await page.getByLabel('Dictation — what you said, or type and paste here').fill('typed for visit two');
    await page.getByRole('button', { name: 'All visits' }).click();
    await page.getByRole('button', { name: 'Visit 1', exact: true }).click();
    await page.getByRole('button', { name: 'Copy as text' }).waitFor();
    await page.getByRole('button', { name: 'All visits' }).click();
    await page.getByRole('button', { name: 'Visit 2', exact: true }).click();
    // The box starts again from the stored transcript, not from what was typed before.
    assert.equal(await page.getByLabel('Dictation — what you said, or type and paste here').inputValue(), '');

  });
});

describe('failures of the core', () => {
  it('a refused write or finalize shows in the error line, clears the progress and shows the stored note', async (t) => {
    const { app, page, corwin, rpc } = await openSynthetic(t);
    const cases = [
      { button: 'Write the note', message: 'The note could not be written: ', progress: 'Writing the note…', note: false },
      { button: 'Finalize now', message: 'The note could not be finalized: ', progress: 'Finalizing…', note: true },
    ];
    for (const [i, c] of cases.entries()) {
      const visit = await rpc('createVisit', { patientId: corwin.id, actor: 'Dr Test' });
      if (c.note) await rpc('writeNote', { visitId: visit.id, dictation: 'Pain 6/10.', actor: 'Dr Test' });
      await openNote(app, page, 'Corwin Ashcombe', i + 1);
      // The screen has read the draft before it is finalized elsewhere.
      if (c.note) await page.getByRole('button', { name: 'Finalize note' }).waitFor();
      else await page.getByLabel('Dictation — what you said, or type and paste here').waitFor();
      // Finalized elsewhere (another window) while this screen still shows the draft.
      if (!c.note) await rpc('writeNote', { visitId: visit.id, dictation: 'Pain 6/10.', actor: 'Dr Test' });
      await rpc('finalizeVisit', { visitId: visit.id, actor: 'Dr Test' });
      if (c.note) await page.getByRole('button', { name: 'Finalize note' }).click();
      else await page.getByLabel('Dictation — what you said, or type and paste here').fill('Pain 5/10.');
      await page.getByRole('button', { name: c.button }).click();
      await alert(page, c.message).waitFor();
      assert.equal(await status(page, c.progress).count(), 0);
      // The screen reads the visit again and shows what is stored: the locked note.
      await page.getByRole('button', { name: 'Export PDF' }).waitFor();
    }
  });
});

describe('export and copy', () => {
  it('exports into v1 then v2 with "Show in folder", records it, and copies the text', async (t) => {
    const { app, context, page, corwin, rpc } = await openSynthetic(t);
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    // The patient's name with a run of spaces: one hyphen in the file name.
    const patient = await rpc('createPatient', { name: 'Ada  Quill' });
    for (const date of ['2026-04-20', '2026-04-27', '2026-05-04']) {
      const v = await rpc('createVisit', { patientId: patient.id, actor: 'Dr Test', date });
      await rpc('writeNote', { visitId: v.id, dictation: 'Neck pain 5/10. Plan: review in two weeks.', actor: 'Dr Test' });
      await rpc('finalizeVisit', { visitId: v.id, actor: 'Dr Test' });
    }
    const visit = (await rpc('all', { store: 'visits' })).find((v) => v.patientId === patient.id && v.visitNumber === 3);
    await openNote(app, page, 'Ada  Quill', 3);

    const pdfName = 'Ada-Quill-2026-05-04-visit-3.pdf';
    await page.getByRole('button', { name: 'Export PDF' }).click();
    const saved = status(page, 'Saved to ');
    await saved.waitFor();
    const first = (await saved.textContent()).replace(/^Saved to /, '').replace(/ · Show in folder$/, '');
    assert.ok(first.startsWith(app.documentsDir), first);
    assert.ok(first.endsWith('/visit-3/v1/' + pdfName), first);
    assert.ok(existsSync(first), first);
    assert.equal(readFileSync(first).subarray(0, 5).toString(), '%PDF-');
    await saved.getByRole('button', { name: 'Show in folder' }).waitFor();

    await page.getByRole('button', { name: 'Export PDF' }).click();
    await status(page, 'v2').waitFor();
    const folder = dirname(dirname(first));
    assert.deepEqual(readdirSync(folder).sort(), ['v1', 'v2']);
    assert.deepEqual(readdirSync(join(folder, 'v2')), [pdfName]);

    // Copying follows the same visit; the folder link stays with this visit's later messages.
    await page.getByRole('button', { name: 'Copy as text' }).click();
    const copied = status(page, 'Copied. Paste it into your chart.');
    await copied.waitFor();
    await copied.getByRole('button', { name: 'Show in folder' }).waitFor();
    const text = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(text, /5\/10/);

    const trail = await actions(rpc, visit.id);
    assert.deepEqual(
      trail.filter(([a]) => a === 'exported' || a === 'copied'),
      [
        ['exported', 'PDF · saved to Documents'],
        ['exported', 'PDF · saved to Documents'],
        ['copied', 'note text copied for the chart'],
      ],
    );
  });
});

describe('recordings', () => {
  it('an uploaded recording is kept with the visit; with no dictation the synthetic text says what to do', async (t) => {
    const { app, page, corwin, rpc } = await openSynthetic(t);
    const visit = await rpc('createVisit', { patientId: corwin.id, actor: 'Dr Test' });
    await openNote(app, page, 'Corwin Ashcombe', 1);
    assert.equal(await page.locator('input[type=file]').getAttribute('accept'), 'audio/*,.m4a,.mp3,.wav,.webm');
    await page.locator('input[type=file]').setInputFiles(spoken());
    await status(
      page,
      'Recording saved with this visit. In the Synthetic records workspace, type or paste the dictation (or use the sample) to write the note.',
    ).waitFor();
    const stored = await rpc('getVisit', { visitId: visit.id });
    assert.ok(stored.audioId);
    assert.deepEqual((await actions(rpc, visit.id)).map(([a]) => a).filter((a) => a === 'audio-recorded'), ['audio-recorded']);
    assert.equal(stored.sections.length, 0);

    // With a dictation in the box the note is written from it after the recording is kept.
    await page.getByLabel('Dictation — what you said, or type and paste here').fill('Neck pain 3/10 today.');
    await page.locator('input[type=file]').setInputFiles(spoken());
    await note(page).waitFor();
    const written = await rpc('getVisit', { visitId: visit.id });
    assert.notEqual(written.audioId, stored.audioId);
    assert.ok(written.sections.some((s) => s.body.includes('3/10')));
  });

  it('record and stop with a microphone keeps the recording with the visit', async (t) => {
    const browser = await chromium.launch({
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
      args: [
        '--no-sandbox',
        '--use-fake-ui-for-media-stream',
        '--use-fake-device-for-media-stream',
        '--use-file-for-fake-audio-capture=' + spoken(),
      ],
    });
    const app = new Installation();
    await app.start();
    const context = await newContext(browser, suite.service);
    t.after(async () => {
      await closeContext(context);
      await browser.close();
      await app.remove();
    });
    const page = await context.newPage();
    page.setDefaultTimeout(20000);
    const { workspace } = await app.rpc('openSyntheticWorkspace');
    const [corwin] = await app.rpc('all', { wsId: workspace.id, store: 'patients' });
    const visit = await app.rpc('createVisit', { wsId: workspace.id, patientId: corwin.id, actor: 'Dr Test' });
    await openNote(app, page, 'Corwin Ashcombe', 1);

    await page.getByRole('button', { name: 'Record dictation' }).click();
    const stop = page.getByRole('button', { name: 'Stop and write the note' });
    await stop.waitFor();
    await page.waitForTimeout(2500);
    await page.screenshot({ path: join(SHOTS, 'note-recording.png') });
    await page.setViewportSize({ width: 800, height: 700 });
    await page.screenshot({ path: join(SHOTS, 'note-recording-narrow.png') });
    await page.setViewportSize({ width: 1440, height: 900 });
    await stop.click();
    await status(page, 'Recording saved with this visit.').waitFor();
    const stored = await app.rpc('getVisit', { wsId: workspace.id, visitId: visit.id });
    assert.ok(stored.audioId);
    const trail = await app.rpc('listAuditEntries', { wsId: workspace.id, noteId: visit.id });
    assert.equal(trail.filter((e) => e.action === 'audio-recorded').length, 1);

    // Leaving the screen mid-recording still keeps that recording with this visit.
    await page.getByRole('button', { name: 'Record dictation' }).click();
    await stop.waitFor();
    await page.waitForTimeout(1500);
    await page.getByRole('button', { name: 'Quillon home' }).click();
    let later = stored;
    for (let i = 0; i < 100 && later.audioId === stored.audioId; i++) {
      await page.waitForTimeout(50);
      later = await app.rpc('getVisit', { wsId: workspace.id, visitId: visit.id });
    }
    assert.notEqual(later.audioId, stored.audioId);
    const again = await app.rpc('listAuditEntries', { wsId: workspace.id, noteId: visit.id });
    assert.equal(again.filter((e) => e.action === 'audio-recorded').length, 2);
  });
});

/** A signed-in practice workspace with one patient and an open visit, and the page's clock held. */
async function openPractice(t) {
  const { app, page } = await openInstallation(t, suite);
  await suite.service.setState({ pollsBeforeDone: 2 });
  t.after(() => suite.service.setState({ pollsBeforeDone: 2 }));
  await page.clock.install();
  await page.goto(app.address('?t=good&account=acct-fallowmere'));
  await page.locator('.app[data-actor="clinician@fallowmere.example"]').waitFor();
  await closeTour(page);
  const ws = (await app.rpc('listWorkspaces')).find((w) => w.kind !== 'sample');
  const rpc = (method, params = {}) => app.rpc(method, { wsId: ws.id, ...params });
  const patient = await rpc('createPatient', { name: 'Maren Holt' });
  const visit = await rpc('createVisit', { patientId: patient.id, actor: 'Dr Test' });
  await page.reload();
  await page.locator('.app[data-actor="clinician@fallowmere.example"]').waitFor();
  await closeTour(page);
  await page.getByRole('navigation', { name: 'Patients' }).getByRole('button', { name: 'Maren Holt' }).click();
  await page.getByRole('button', { name: 'Visit 1', exact: true }).click();
  await page.getByRole('button', { name: 'Upload a recording' }).waitFor();
  // From here on the page's timers fire only when the test moves its clock.
  await page.clock.pauseAt(Date.now() + 60_000);
  return { app, page, rpc, visit };
}

async function jobs() {
  return (await fetch(suite.service.base + '/dev/jobs')).json();
}

/**
 * Moves the page's clock on one poll interval at a time until the stand-in's jobs pass a check.
 * On a busy machine the page may not yet have set its next timer when the clock moves; the move
 * then fires nothing, and the clock is moved again. No timer is set while a poll is answered,
 * so no poll is skipped.
 */
async function pollUntil(page, check) {
  for (let move = 0; move < 20; move++) {
    await page.clock.fastForward(POLL_MS);
    for (let i = 0; i < 50; i++) {
      if (check(await jobs())) return;
      await new Promise((r) => setTimeout(r, 20));
    }
  }
  throw new Error('the stand-in service never saw that: ' + JSON.stringify(await jobs()));
}

/**
 * Waits until the stand-in's jobs pass a check, then a moment more: the page must have read the
 * answer and set its next timer before the test moves the clock again.
 */
async function until(check) {
  for (let i = 0; i < 500; i++) {
    if (check(await jobs())) {
      await new Promise((r) => setTimeout(r, 60));
      return;
    }
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error('the stand-in service never saw that: ' + JSON.stringify(await jobs()));
}

describe('transcription', () => {
  it('a job that completes writes the note, records "transcribed", even after leaving the screen', async (t) => {
    const { app, page, rpc, visit } = await openPractice(t);
    await suite.service.setState({ transcript: 'Neck pain four out of ten. Pain 4/10 today, better than last week.' });
    const before = (await jobs()).length;
    await page.locator('input[type=file]').setInputFiles(spoken());
    await status(page, 'Transcribing securely…').waitFor();
    await until((list) => list.length === before + 1);
    const jobId = (await jobs())[before].jobId;
    assert.ok((await rpc('getVisit', { visitId: visit.id })).audioId, 'kept before transcription');

    // The clinician moves on; the job keeps polling and writes into the same visit.
    await page.getByRole('button', { name: 'Quillon home' }).click();
    for (let poll = 1; poll <= 3; poll++) {
      await page.clock.fastForward(POLL_MS);
      await until((list) => list.find((j) => j.jobId === jobId).polls === poll);
    }
    await page.clock.resume();
    let stored;
    for (let i = 0; i < 100; i++) {
      stored = await rpc('getVisit', { visitId: visit.id });
      if (stored.sections.length) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.ok(stored.sections.some((s) => s.body.includes('4/10')));
    assert.equal(stored.transcript, 'Neck pain four out of ten. Pain 4/10 today, better than last week.');
    assert.ok(stored.audioId);
    const trail = await actions(rpc, visit.id);
    const words = await app.rpc('wordCount', { text: stored.transcript });
    assert.deepEqual(trail.find(([a]) => a === 'transcribed'), ['transcribed', words + ' words']);
    assert.ok(trail.findIndex(([a]) => a === 'audio-recorded') < trail.findIndex(([a]) => a === 'transcribed'));

    await page.getByRole('navigation', { name: 'Patients' }).getByRole('button', { name: 'Maren Holt' }).click();
    await page.getByRole('button', { name: 'Visit 1', exact: true }).click();
    await note(page).getByText(/4\/10/).first().waitFor();
  });

  it('a job that never completes ends after 60 polls with the three-minute message; the recording stays', async (t) => {
    const { page, rpc, visit } = await openPractice(t);
    await suite.service.setState({ pollsBeforeDone: null });
    const before = (await jobs()).length;
    await page.locator('input[type=file]').setInputFiles(spoken());
    await until((list) => list.length === before + 1);
    const jobId = (await jobs())[before].jobId;
    for (let poll = 1; poll <= 60; poll++) {
      await pollUntil(page, (list) => list.find((j) => j.jobId === jobId).polls >= poll);
    }
    await alert(page, TOO_LONG).waitFor();
    assert.equal(await status(page, 'Transcribing securely…').count(), 0);
    await page.clock.fastForward(10 * POLL_MS);
    assert.equal((await jobs()).find((j) => j.jobId === jobId).polls, 60);
    const stored = await rpc('getVisit', { visitId: visit.id });
    assert.ok(stored.audioId);
    assert.equal(stored.sections.length, 0);
    // The controls are free again.
    assert.equal(await page.getByRole('button', { name: 'Write the note' }).isEnabled(), true);
  });

  it('a second recording while a job polls: the older job never overwrites the newer note', async (t) => {
    const { page, rpc, visit } = await openPractice(t);
    const before = (await jobs()).length;
    await suite.service.setState({ transcript: 'Older recording. Pain 7/10.', pollsBeforeDone: 3 });
    await page.locator('input[type=file]').setInputFiles(spoken());
    await until((list) => list.length === before + 1);
    const older = (await jobs())[before].jobId;
    await page.clock.fastForward(POLL_MS);
    await until((list) => list.find((j) => j.jobId === older).polls === 1);

    await suite.service.setState({ transcript: 'Newer recording. Pain 2/10.', pollsBeforeDone: 1 });
    await page.locator('input[type=file]').setInputFiles(spoken());
    await until((list) => list.length === before + 2);
    const newer = (await jobs())[before + 1].jobId;
    for (let poll = 1; poll <= 2; poll++) {
      await page.clock.fastForward(POLL_MS);
      await until((list) => list.find((j) => j.jobId === newer).polls === poll);
    }
    await note(page).getByText(/2\/10/).first().waitFor();
    // Long past the time the older job would have completed.
    for (let i = 0; i < 5; i++) {
      await page.clock.fastForward(POLL_MS);
      await page.waitForTimeout(50);
    }
    const stored = await rpc('getVisit', { visitId: visit.id });
    assert.ok(stored.sections.some((s) => s.body.includes('2/10')));
    assert.ok(!stored.sections.some((s) => s.body.includes('7/10')));
    assert.equal(stored.transcript, 'Newer recording. Pain 2/10.');
    const trail = await actions(rpc, visit.id);
    assert.equal(trail.filter(([a]) => a === 'audio-recorded').length, 2);
    assert.equal(trail.filter(([a]) => a === 'transcribed').length, 1);
    assert.equal((await jobs()).find((j) => j.jobId === older).polls, 1);
    assert.equal(await status(page, 'Transcribing securely…').count(), 0);
  });
});
