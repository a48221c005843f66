// Browser tests of the your-format screen against a real `quillon serve`: what the plain layout
// and a learned format read like, and what an upload with unreadable files does.
// While the built program does not carry the current web code, QUILLON_WEB_URL points the page
// at a Vite dev server whose /rpc goes to port QUILLON_DEV_PORT, where the installation runs.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { browserSuite, closeTour, openInstallation, sourceDir } from './harness.mjs';

const SHOTS = process.env.QUILLON_E2E_SHOTS ?? join(sourceDir, 'build', 'e2e-screenshots');
const SAMPLES = join(sourceDir, 'web/public/samples');

const suite = browserSuite();

async function openFormat(t) {
  const { app, context, page } = await openInstallation(t, suite, { port: Number(process.env.QUILLON_DEV_PORT) || 0 });
  const { workspace } = await app.rpc('openSyntheticWorkspace');
  const web = process.env.QUILLON_WEB_URL;
  await page.goto(web ? `${web}#k=${app.token}` : app.address());
  await page.locator('.app').waitFor();
  await closeTour(page);
  await page.locator('[data-coach="format"]').click();
  await page.getByRole('heading', { name: 'Your format' }).waitFor();
  const rpc = (method, params = {}) => app.rpc(method, { wsId: workspace.id, ...params });
  return { app, page, rpc };
}

const doc = (page) => page.getByRole('main');
const sample = (name) => ({ name, buffer: readFileSync(join(SAMPLES, name)) });

/** Drags files onto the drop zone, holding them over it first as a pointer would. */
async function drop(page, files) {
  const zone = page.locator('.drop');
  const transfer = await page.evaluateHandle((list) => {
    const dt = new DataTransfer();
    for (const f of list) dt.items.add(new File([new Uint8Array(f.bytes)], f.name));
    return dt;
  }, files.map((f) => ({ name: f.name, bytes: [...f.buffer] })));
  await zone.dispatchEvent('dragover', { dataTransfer: transfer });
  assert.equal(await zone.getAttribute('data-over'), 'true');
  await zone.dispatchEvent('drop', { dataTransfer: transfer });
}

/** The rows of the sections table: heading, role label and how it is written (stock lines included, a number that changes as ‹a number›). */
async function sectionRows(page) {
  return page.locator('.fmt-table tbody tr').evaluateAll((rows) =>
    rows.map((row) =>
      [...row.cells].map((cell) => {
        const copy = cell.cloneNode(true);
        for (const slot of copy.querySelectorAll('.slot')) slot.replaceWith(`‹${slot.textContent}›`);
        document.body.append(copy);
        const text = copy.innerText.trim();
        copy.remove();
        return text;
      }),
    ),
  );
}

const ARCHIVE = join(SAMPLES, 'archive');
const archiveNote = (name) => ({ name, buffer: readFileSync(join(ARCHIVE, name)) });

describe('your-format screen', () => {
  it('shows the plain layout in plain words before anything is learned', async (t) => {
    const { page } = await openFormat(t);
    const main = doc(page);
    await main.locator('.chip').nth(4).waitFor();
    for (const text of [
      'Upload three of your own past notes — PDF, Word or text.',
      'This is the plain layout Quillon uses until you upload three of your own notes.',
      'Headings are not numbered, Title Case, ending in a colon, text starts on the next line.',
      'You refer to the patient as Patient and open history lines with “Patient reports”.',
      'Negatives are written as “Patient denies …”.',
      'No sign-off block found.',
      'Dates are written 09/21/2026.',
      'Drop three notes here, or',
    ]) {
      await main.getByText(text, { exact: true }).waitFor();
    }
    assert.deepEqual(await sectionRows(page), [
      ['Subjective:', 'History / subjective', 'Sentences · about 40 words'],
      ['Objective:', 'Exam / objective', 'Sentences · about 40 words'],
      ['Treatment:', 'Treatment', 'Bullets (-) · about 40 words'],
      ['Assessment:', 'Assessment', 'Sentences · about 40 words'],
      ['Plan:', 'Plan', 'Sentences · about 40 words'],
    ]);
    assert.deepEqual(await main.locator('.chip').allInnerTexts(), [
      'Cervical flexion 40°',
      'Cervical left rotation 60°',
      'Pain 6/10',
      'BP 128/82 mmHg',
      'Right grip 4+/5',
    ]);
    assert.equal(await main.locator('.note__header').innerText(), 'Patient: [patient]    Date of service: [date of service]');
    assert.equal(await main.locator('.drop').getAttribute('data-over'), 'false');
    await main.getByRole('button', { name: 'Use the three sample notes (Word, PDF, text)' }).waitFor();
  });

  it('learns the three sample notes and shows their sections, numbers, wording and note ends', async (t) => {
    const { page, rpc } = await openFormat(t);
    const main = doc(page);
    await main.getByRole('button', { name: 'Use the three sample notes (Word, PDF, text)' }).click();
    await main
      .getByText('Learned from fallowmere-note-1.docx, fallowmere-note-2.pdf, fallowmere-note-3.txt.', { exact: true })
      .waitFor();
    await main.getByText('Headings are numbered, ALL CAPITALS, ending in a colon, text starts on the next line.').waitFor();
    assert.equal(await main.locator('.panel').first().locator('.muted.small, .err').count(), 0, 'no warnings or errors');

    // The headings as printed come from the core in a second request once the format is learned.
    await main.getByText('1. REASON FOR VISIT:', { exact: true }).waitFor();
    const rows = await sectionRows(page);
    assert.deepEqual(
      rows.map(([heading]) => heading),
      ['1. REASON FOR VISIT:', '2. INTERVAL HISTORY:', '3. VITALS:', '4. OBJECTIVE FINDINGS:', '5. TREATMENT RENDERED:', '6. ASSESSMENT:', '7. PLAN:'],
    );
    assert.deepEqual(
      rows.map(([, , how]) => Number(/about (\d+) words/.exec(how)[1])),
      [10, 32, 10, 26, 30, 10, 16],
    );
    assert.match(rows[3][2], /^Bullets \(-\) · about 26 words$/);
    assert.deepEqual(rows[4][2].split('\n'), [
      'Bullets (-) · about 30 words',
      '“CMT, diversified, C‹a number›, C‹a number›, T‹a number›.” — every note',
      '“Pt tolerated treatment well with no adverse reaction.” — every note',
      '“E-stim (IFC) x ‹a number› min to cervical paraspinals.”',
    ]);
    assert.deepEqual(rows[5][2].split('\n').slice(1), ['“Responding favorably to care.” — every note']);
    assert.deepEqual(rows[6][2].split('\n').slice(1), [
      '“Continue care ‹a number›x/wk x ‹a number› wks.” — every note',
      '“Re-eval in ‹a number› wks.” — every note',
    ]);

    const wording = await main.locator('.wording li').allInnerTexts();
    assert.equal(wording[0], 'You refer to the patient as Pt and open history lines with “Pt reports”.');
    assert.equal(wording[1], 'Negatives are written as “Pt denies …”.');
    assert.equal(wording[2], 'Sides are written as R and L.');
    // Each abbreviation once, and every dose as one of the notes writes it.
    assert.equal(
      wording[3],
      'Abbreviations you use: HEP (home exercise program), ther ex (therapeutic exercise), e-stim (electrical stimulation), CMT (chiropractic manipulative treatment), SLR (straight leg raise), bilat (bilateral), min (minutes), re-eval (re-evaluate), wks (weeks), upper trap (upper trapezius).',
    );
    assert.equal(wording[4], 'Frequencies and doses: “2x/wk”, “x 4 wks”, “x 12 min”, “2x10”, “2x/day”.');
    const numbers = await main.getByText(/^From your notes: /).innerText();
    assert.match(numbers, /“BP 128\/82 mmHg”/);
    // No placeholder of the format's own shows anywhere ("Visit #" is the notes' own label).
    assert.doesNotMatch(await main.innerText(), /\{[a-z0-9]+\}/);
    assert.doesNotMatch(await main.locator('.fmt-table').innerText(), /#/);
    assert.equal(wording[5], 'Paired terms: sprain/strain.');

    const header = (await main.locator('.note__header').innerText()).split('\n');
    assert.deepEqual(header.slice(2), [
      'Patient: [patient]    DOB: [dob]',
      'Date of Service: [date of service]    Visit #: [visit]',
      'Provider: Dr. Hollis Penrose, DC',
    ]);
    assert.equal(header.length, 5);
    const now = new Date();
    const today = [now.getUTCMonth() + 1, now.getUTCDate()].map((n) => String(n).padStart(2, '0')).join('/') + '/' + now.getUTCFullYear();
    assert.equal(await main.locator('.note__signoff').innerText(), `Electronically signed: Hollis Penrose, DC\n${today}`);
    await main.getByText('Dates are written 09/21/2026.').waitFor();
    // What the screen shows is what the workspace now uses.
    const lists = await rpc('workspaceLists');
    assert.equal(lists.learned, true);
    await page.screenshot({ path: join(SHOTS, 'format-learned.png') });
  });

  it('asks before a new format replaces the one in use, and keeps the old one to go back to', async (t) => {
    const { page } = await openFormat(t);
    const main = doc(page);
    await drop(page, ['fallowmere-note-1.docx', 'fallowmere-note-2.pdf', 'fallowmere-note-3.txt'].map(sample));
    const fallowmere = 'Learned from fallowmere-note-1.docx, fallowmere-note-2.pdf, fallowmere-note-3.txt.';
    await main.getByText(fallowmere, { exact: true }).waitFor();
    assert.equal(await main.getByRole('button', { name: 'Go back to it' }).count(), 0);

    // Three notes of one patient: asked about first, and kept out of use when declined.
    const brannock = ['brannock-2026-05-04.docx', 'brannock-2026-05-18.pdf', 'brannock-2026-06-08.txt'].map(archiveNote);
    let learns = 0;
    page.on('request', (r) => r.postData()?.includes('"learnAndSaveFormat"') && learns++);
    await drop(page, brannock);
    const ask = main.getByRole('group', { name: /^Learn a new format from these 3 notes\?/ });
    await ask
      .getByText(
        'Learn a new format from these 3 notes? It replaces the format in use, learned from fallowmere-note-1.docx, fallowmere-note-2.pdf, fallowmere-note-3.txt. That one is kept, and you can go back to it.',
      )
      .waitFor();
    await page.setViewportSize({ width: 800, height: 700 });
    await page.screenshot({ path: join(SHOTS, 'format-asks-narrow.png') });
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.screenshot({ path: join(SHOTS, 'format-asks.png') });
    await ask.getByRole('button', { name: 'Keep the format in use' }).click();
    assert.equal(await ask.count(), 0);
    assert.equal(learns, 0);
    await main.getByText(fallowmere, { exact: true }).waitFor();

    await drop(page, brannock);
    await ask.getByRole('button', { name: 'Learn the new format' }).click();
    await main.getByText('Learned from brannock-2026-05-04.docx, brannock-2026-05-18.pdf, brannock-2026-06-08.txt.', { exact: true }).waitFor();
    // The patient's lines are not the practice's: none repeated, the header left to each visit.
    await main
      .getByText(
        "All 3 notes are of one patient (Liesel Brannock), so no line could be told apart as your practice's own. Notes of different patients show the lines you write for everyone.",
      )
      .waitFor();
    await main.locator('.note__header').getByText('Patient: [patient]    DOB: [dob]', { exact: true }).waitFor();
    assert.equal(await main.locator('.fmt-table .stock').count(), 0);
    await main.getByText(/^Before this format you used one learned from fallowmere-note-1\.docx, fallowmere-note-2\.pdf, fallowmere-note-3\.txt \(/).waitFor();
    await page.screenshot({ path: join(SHOTS, 'format-previous.png') });

    await main.getByRole('button', { name: 'Go back to it' }).click();
    await main.getByText(fallowmere, { exact: true }).waitFor();
    await main.getByText('1. REASON FOR VISIT:', { exact: true }).waitFor();
    await main.getByText(/^Before this format you used one learned from brannock-2026-05-04\.docx/).waitFor();
  });

  it('lists an unreadable file, learns from the others, and changes nothing when no file is readable', async (t) => {
    const { page } = await openFormat(t);
    const main = doc(page);
    const png = { name: 'scan.png', buffer: Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0]) };
    // A ".note" file is not offered by the chooser, but a dropped one is read as text.
    const asNote = { name: 'fallowmere-note-3.note', buffer: readFileSync(join(SAMPLES, 'fallowmere-note-3.txt')) };
    await drop(page, [sample('fallowmere-note-1.docx'), png, asNote]);
    await main.getByText('Learned from fallowmere-note-1.docx, fallowmere-note-3.note.', { exact: true }).waitFor();
    assert.deepEqual(await main.locator('.err').allInnerTexts(), ['scan.png: scan.png is not a PDF, Word (.docx) or text file.']);
    await main.getByText('Learned from 2 notes. Three gives a steadier read of your format.').waitFor();
    assert.equal(await main.locator('.drop').getAttribute('data-over'), 'false');

    const learned = page.waitForResponse((r) => r.request().postData()?.includes('"learnAndSaveFormat"'));
    await drop(page, [png]);
    await main.getByRole('button', { name: 'Learn the new format' }).click();
    await learned;
    await main.getByText('Reading your notes…').waitFor({ state: 'hidden' });
    assert.deepEqual(await main.locator('.err').allInnerTexts(), ['scan.png: scan.png is not a PDF, Word (.docx) or text file.']);
    await main.getByText('Learned from fallowmere-note-1.docx, fallowmere-note-3.note.', { exact: true }).waitFor();
  });

  it('lists the lines it weighed as headings when it found no section', async (t) => {
    const { page } = await openFormat(t);
    const main = doc(page);
    const layout = join(sourceDir, 'tests/layouts/running-text');
    const note = (n) => ({ name: `note-${n}.txt`, buffer: readFileSync(join(layout, `note-${n}.txt`)) });
    await drop(page, [note(1), note(2), note(3)]);
    await main.getByText('Learned from note-1.txt, note-2.txt, note-3.txt.', { exact: true }).waitFor();
    await main.getByText('Lines looked at as headings, and why they were not used:').waitFor();
    const lines = await main.locator('.considered li').allInnerTexts();
    assert.equal(lines.length, 3);
    assert.equal(
      lines[1],
      '“Today\'s visit” stands on its own line but is not in capitals, bold, numbered or followed by a colon, and names no kind of section.',
    );
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.screenshot({ path: join(SHOTS, 'format-no-sections.png') });
    await page.setViewportSize({ width: 800, height: 700 });
    await page.screenshot({ path: join(SHOTS, 'format-no-sections-narrow.png') });

    // A format with sections found shows no such list.
    await drop(page, [sample('fallowmere-note-1.docx'), sample('fallowmere-note-2.pdf'), sample('fallowmere-note-3.txt')]);
    await main.getByRole('button', { name: 'Learn the new format' }).click();
    await main.getByText('Learned from fallowmere-note-1.docx, fallowmere-note-2.pdf, fallowmere-note-3.txt.', { exact: true }).waitFor();
    assert.equal(await main.locator('.considered').count(), 0);
  });
});
