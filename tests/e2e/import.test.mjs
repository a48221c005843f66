// Browser tests of the import screen against a real `quillon serve`: grouping an archive by
// patient, filing each group once, and what a pick without notes or without names shows.
// While the built program does not carry the current web code, QUILLON_WEB_URL points the page
// at a Vite dev server whose /rpc goes to port QUILLON_DEV_PORT, where the installation runs.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { describe, it } from 'node:test';
import { browserSuite, closeTour, openInstallation, sourceDir } from './harness.mjs';

const SHOTS = process.env.QUILLON_E2E_SHOTS ?? join(sourceDir, 'build', 'e2e-screenshots');
const NO_FILES = 'No PDF, Word or text files were found there.';

const suite = browserSuite();

/** The synthetic workspace on the import screen; `prepare` makes records before the page opens. */
async function openImport(t, prepare = async () => {}, beforeLoad = async () => {}) {
  const { app, context, page } = await openInstallation(t, suite, { port: Number(process.env.QUILLON_DEV_PORT) || 0 });
  await beforeLoad(app, page);
  const { workspace } = await app.rpc('openSyntheticWorkspace');
  const rpc = (method, params = {}) => app.rpc(method, { wsId: workspace.id, ...params });
  await prepare(rpc);
  const web = process.env.QUILLON_WEB_URL;
  await page.goto(web ? `${web}#k=${app.token}` : app.address());
  await page.locator('.app').waitFor();
  await closeTour(page);
  await page.getByRole('navigation', { name: 'Patients' }).getByRole('button', { name: 'Import past notes' }).click();
  await page.getByRole('heading', { name: 'Import past notes' }).waitFor();
  return { app, page, main: page.getByRole('main'), rpc };
}

const block = (main, name) =>
  main.locator('.imp-group').filter({ has: main.page().getByRole('heading', { name, exact: true }) });

async function useSampleArchive(main) {
  await main.getByRole('button', { name: 'Use the sample archive' }).click();
  await main.getByRole('heading', { name: '2 patients found' }).waitFor();
}

function tempFolder(t, files) {
  const dir = mkdtempSync(join(tmpdir(), 'quillon-archive-'));
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(dir, name), bytes);
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

describe('import screen', () => {
  it('groups the sample archive by patient, brings both in, and knows them on a second pick', async (t) => {
    const { page, main, rpc } = await openImport(t);
    await main.getByText('PDF, Word (.docx) and plain text. Files stay on this computer.').waitFor();
    await useSampleArchive(main);
    const liesel = block(main, 'Liesel Brannock · born 03/14/1979');
    const tamsin = block(main, 'Tamsin Thornbury');
    await liesel.getByText('4 notes, 05/04/2026 to 07/06/2026 · 32 values · 1 duplicate merged', { exact: true }).waitFor();
    await liesel.getByText('brannock-2026-07-06-export-copy.txt is the same visit as brannock-2026-07-06.txt').waitFor();
    await tamsin.getByText('3 notes, 04/20/2026 to 06/01/2026 · 12 values', { exact: true }).waitFor();
    assert.equal(await liesel.getByLabel('File these notes under').inputValue(), 'new');
    assert.deepEqual(await liesel.locator('option').allInnerTexts(), [
      'A new patient: Liesel Brannock',
      'Corwin Ashcombe',
      'Do not import',
    ]);
    await page.screenshot({ path: join(SHOTS, 'import-grouped.png') });

    // Hold the first group's import long enough to see every Confirm wait for it.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route('**/rpc', async (route) => {
      if (route.request().postData()?.includes('"importGroup"')) await held;
      await route.continue();
    });
    await liesel.getByRole('button', { name: 'Confirm' }).click();
    await main.getByRole('status').getByText('Bringing in Liesel Brannock…').waitFor();
    for (const confirm of await main.getByRole('button', { name: 'Confirm' }).all()) assert.equal(await confirm.isDisabled(), true);
    release();
    await liesel.getByText('4 visits added.').waitFor();
    await tamsin.getByRole('button', { name: 'Confirm' }).click();
    await tamsin.getByText('3 visits added.').waitFor();

    const rail = page.getByRole('navigation', { name: 'Patients' });
    await rail.getByRole('button', { name: 'Liesel Brannock' }).waitFor();
    await rail.getByRole('button', { name: 'Tamsin Thornbury' }).waitFor();
    const visits = await rpc('all', { store: 'visits' });
    assert.equal(visits.filter((v) => v.status === 'imported').length, 7);

    await useSampleArchive(main);
    await liesel.getByText('0 notes · 0 values · 5 duplicates merged', { exact: true }).waitFor();
    await tamsin.getByText('0 notes · 0 values · 3 duplicates merged', { exact: true }).waitFor();
    for (const group of [liesel, tamsin]) {
      const line = await group.locator('.small.muted').innerText();
      for (const repeat of line.split('; ')) assert.match(repeat, / is the same visit as a note already in Quillon$/);
    }
    assert.equal(await liesel.getByLabel('File these notes under').locator('option:checked').innerText(), 'Liesel Brannock — Same name and date of birth');
  });

  it('asks about a note that could be either of two namesakes and about two notes of one date, and files as told', async (t) => {
    const { page, main, rpc } = await openImport(t);
    const folder = tempFolder(t, {
      'a.txt': 'Patient: John Smith    DOB: 01/02/1960\nDate of Service: 03/01/2026\nNeck pain 4/10.\n',
      'b.txt': 'Patient: John Smith    DOB: 04/05/1985\nDate of Service: 03/02/2026\nBack pain 5/10.\n',
      'c.txt': 'Patient: John Smith\nDate of Service: 03/03/2026\nKnee pain 3/10.\n',
      'd.txt': 'Patient: Jane Doe (DOB 1990-05-05)\nDate of Service: 2026-04-01\nShoulder pain 3/10 today.\n',
      'e.txt': 'Patient: Jane Doe\nDate of Service: 2026-04-01\nShoulder pain 3/10, better today after treatment.\n',
    });
    await main.getByLabel('Choose a folder').setInputFiles(folder);
    await main.getByRole('heading', { name: '4 patients found' }).waitFor();

    // The date of birth in brackets is read; two notes of one date are one date, not a range.
    const jane = block(main, 'Jane Doe · born 05/05/1990');
    await jane.getByText('2 notes, 04/01/2026 · 2 values', { exact: true }).waitFor();
    assert.deepEqual(await jane.locator('.imp-files li').allInnerTexts(), ['d.txt · 04/01/2026', 'e.txt · 04/01/2026']);
    const repeat = jane.getByRole('group', { name: 'd.txt and e.txt (both 04/01/2026): possibly the same visit, in different words' });
    assert.equal(await repeat.getByLabel('Keep both').isChecked(), true);
    await repeat.getByLabel('Keep only d.txt').check();

    const asked = block(main, 'John Smith · no date of birth in these notes');
    await asked
      .getByText(
        '2 patients are named John Smith: born 01/02/1960 (in this archive), born 04/05/1985 (in this archive). Choose which one these notes are for. A patient found in this archive is listed once their own notes are brought in.',
        { exact: true },
      )
      .waitFor();
    assert.equal(await asked.getByRole('button', { name: 'Confirm' }).isDisabled(), true);
    assert.equal(await asked.getByLabel('File these notes under').inputValue(), '');
    await page.screenshot({ path: join(SHOTS, 'import-asks.png'), fullPage: true });
    await page.setViewportSize({ width: 800, height: 700 });
    await page.screenshot({ path: join(SHOTS, 'import-asks-narrow.png'), fullPage: true });
    await page.setViewportSize({ width: 1440, height: 900 });

    await jane.getByRole('button', { name: 'Confirm' }).click();
    await jane.getByText('1 visit added.', { exact: true }).waitFor();
    const older = block(main, 'John Smith · born 01/02/1960');
    await older.getByRole('button', { name: 'Confirm' }).click();
    await older.getByText('1 visit added.', { exact: true }).waitFor();

    // The patient just brought in is offered by date of birth, and the note goes where chosen.
    const choice = asked.getByLabel('File these notes under');
    const olderPatient = (await rpc('all', { store: 'patients' })).find((p) => p.dob === '1960-01-02');
    await choice.selectOption({ label: 'John Smith, born 01/02/1960' });
    assert.equal(await choice.inputValue(), olderPatient.id);
    await asked.getByRole('button', { name: 'Confirm' }).click();
    await asked.getByText('1 visit added.', { exact: true }).waitFor();

    const visits = await rpc('all', { store: 'visits' });
    const files = (id) => visits.filter((v) => v.patientId === id).map((v) => basename(v.file)).sort();
    assert.deepEqual(files(olderPatient.id), ['a.txt', 'c.txt']);
    const janePatient = (await rpc('all', { store: 'patients' })).find((p) => p.name === 'Jane Doe');
    assert.equal(janePatient.dob, '1990-05-05');
    assert.deepEqual(files(janePatient.id), ['d.txt']);
  });

  it('files a group under the matched patient and writes nothing for "Do not import"', async (t) => {
    let existing;
    const { main, rpc } = await openImport(t, async (rpc) => {
      existing = await rpc('createPatient', { name: 'Tamsin Thornbury' });
    });
    await useSampleArchive(main);
    const tamsin = block(main, 'Tamsin Thornbury');
    const liesel = block(main, 'Liesel Brannock · born 03/14/1979');
    const choice = tamsin.getByLabel('File these notes under');
    assert.equal(await choice.inputValue(), existing.id);
    assert.equal(await choice.locator('option:checked').innerText(), 'Tamsin Thornbury — Same name');

    await liesel.getByLabel('File these notes under').selectOption('skip');
    await liesel.getByRole('button', { name: 'Confirm' }).click();
    await liesel.getByText('Skipped.', { exact: true }).waitFor();
    assert.equal((await rpc('all', { store: 'visits' })).length, 0);
    assert.equal((await rpc('all', { store: 'patients' })).length, 2);

    await tamsin.getByRole('button', { name: 'Confirm' }).click();
    await tamsin.getByText('3 visits added.').waitFor();
    const visits = await rpc('all', { store: 'visits' });
    assert.deepEqual(visits.map((v) => v.patientId), [existing.id, existing.id, existing.id]);
    assert.equal((await rpc('all', { store: 'patients' })).length, 2);
  });

  it('says so when a folder holds no notes, and keeps the earlier grouping', async (t) => {
    const { main } = await openImport(t);
    const images = tempFolder(t, { 'scan-1.png': Buffer.from('\x89PNG\r\n'), 'photo.JPG': Buffer.from('\xff\xd8\xff') });
    await main.getByLabel('Choose a folder').setInputFiles(images);
    await main.getByText(NO_FILES, { exact: true }).waitFor();
    assert.equal(await main.getByRole('heading', { name: /found$/ }).count(), 0);

    await useSampleArchive(main);
    await main.getByLabel('Choose a folder').setInputFiles(images);
    await main.getByText(NO_FILES, { exact: true }).waitFor();
    await main.getByRole('heading', { name: '2 patients found' }).waitFor();
  });

  it('reads a large folder in batches, saying how far it has got', async (t) => {
    const { page, main } = await openImport(t);
    const notes = {};
    for (let i = 0; i < 120; i++) {
      const date = new Date(Date.UTC(2025, 0, 1 + i)).toISOString().slice(0, 10);
      notes[`Ashby_Nell_${date}.txt`] = `Neck stiffer after visit ${i + 1}. Pain ${i % 10}/10.\n`;
    }
    const folder = tempFolder(t, notes);
    // Every batch but the first to arrive waits, so the count stops where that one ends.
    const batchSizes = [];
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route('**/rpc', async (route) => {
      // Picked files go as parts attached after the request's line.
      const body = route.request().postData() ?? '';
      if (body.includes('"readArchiveFiles"')) {
        batchSizes.push(JSON.parse(body.slice(0, body.indexOf('\n'))).params.files.length);
        if (batchSizes.length > 1) await held;
      }
      await route.continue();
    });
    await main.getByLabel('Choose a folder').setInputFiles(folder);
    await main.getByRole('status').getByText(/^Reading (20|50) of 120 files…$/).waitFor();
    release();
    await main.getByRole('heading', { name: '1 patient found' }).waitFor();
    await main.getByText('120 notes, 01/01/2025 to 04/30/2025 · 120 values', { exact: true }).waitFor();
    assert.deepEqual(batchSizes.sort((a, b) => b - a), [50, 50, 20]);
  });

  it('in the desktop window, has the program choose and read the folder, the page only counting', async (t) => {
    // `quillon serve` has no folder dialog of its own, so the window is played here: the page
    // is told it runs in the desktop shell, and the dialog's choice is a read that this test
    // fills from the folder, batch by batch as the page asks for the files by place.
    const notes = {};
    for (let i = 0; i < 60; i++) {
      const date = new Date(Date.UTC(2025, 0, 1 + i)).toISOString().slice(0, 10);
      notes[`Ashby_Nell_${date}.txt`] = `Visit ${i + 1}. Pain ${i % 10}/10.\n`;
    }
    const names = Object.keys(notes).sort();
    const asked = [];
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const { main } = await openImport(t, undefined, async (app, page) => {
      await page.addInitScript(() => {
        Object.defineProperty(window, '__QUILLON_SHELL__', { value: Object.freeze({ kind: 'desktop', rpc: '/rpc', chooseFolder: true }) });
      });
      const { readId } = await app.rpc('startArchiveRead');
      await page.route('**/rpc', async (route) => {
        const { method, params } = JSON.parse(route.request().postData() ?? '{}');
        if (method === 'chooseArchiveFolder') {
          const errors = ['/home/clinic/Old notes/locked: Permission denied'];
          return route.fulfill({ json: { result: { readId, folder: 'Old notes', files: names.length, errors } } });
        }
        if (method !== 'readArchiveFolder') return route.continue();
        asked.push([params.first, params.count]);
        if (params.first > 0) await held;
        const files = names
          .slice(params.first, params.first + params.count)
          .map((name) => ({ name, bytes: Buffer.from(notes[name]).toString('base64') }));
        const read = await app.rpc('readArchiveFiles', { readId: params.readId, batch: params.first, files });
        return route.fulfill({ json: { result: { errors: read.errors } } });
      });
    });
    await main.getByRole('button', { name: 'Choose a folder' }).click();
    await main.getByRole('status').getByText('Reading 50 of 60 files…', { exact: true }).waitFor();
    release();
    await main.getByRole('heading', { name: '1 patient found' }).waitFor();
    await main.getByText('60 notes, 01/01/2025 to 03/01/2025 · 60 values', { exact: true }).waitFor();
    assert.deepEqual(asked.sort((a, b) => a[0] - b[0]), [
      [0, 50],
      [50, 10],
    ]);
    assert.deepEqual(await main.getByRole('alert').allInnerTexts(), ['/home/clinic/Old notes/locked: Permission denied']);
  });

  it('asks for the notes again when the program has let their reading go, and reads them again', async (t) => {
    const { app, page, main } = await openImport(t);
    const folder = tempFolder(t, {
      'Ashby_Nell_2025-01-02.txt': 'Neck stiffer. Pain 4/10.\n',
      'Ashby_Nell_2025-01-09.txt': 'Neck easier. Pain 3/10.\n',
    });
    // Other reads opened while this one waits for grouping push it out of the program.
    let pushOut = true;
    await page.route('**/rpc', async (route) => {
      if (pushOut && route.request().postData()?.includes('"groupArchive"')) {
        pushOut = false;
        for (let i = 0; i < 4; i++) await app.rpc('startArchiveRead');
      }
      await route.continue();
    });
    await main.getByLabel('Choose a folder').setInputFiles(folder);
    await main
      .getByRole('alert')
      .getByText('The archive could not be read: This reading of the archive is no longer kept. Choose the notes again.', { exact: true })
      .waitFor();
    assert.equal(await main.getByRole('heading', { name: /found$/ }).count(), 0);
    assert.equal(await main.getByRole('button', { name: 'Choose a folder' }).isDisabled(), false);
    await main.getByLabel('Choose a folder').setInputFiles(folder);
    await main.getByText('2 notes, 01/02/2025 to 01/09/2025 · 2 values', { exact: true }).waitFor();
    assert.equal(await main.getByRole('alert').count(), 0);
  });

  it('sends picked files as they are on disk, and reads them one by one when one has gone since the pick', async (t) => {
    const { page, main } = await openImport(t);
    const names = ['2025-01-02', '2025-01-09', '2025-01-16'].map((date) => `Ashby_Nell_${date}.txt`);
    const folder = tempFolder(t, {
      [names[0]]: 'Neck stiffer. Pain 4/10.\n',
      [names[1]]: 'Neck easier. Pain 3/10.\n',
      [names[2]]: 'Neck free. Pain 1/10.\n',
    });
    // The middle file goes when the read opens (before the page asks its size: a file that is
    // gone says nought, like an empty one) or as the first batch is sent (the upload fails).
    let goneAt = 'readArchiveFiles';
    const types = [];
    await page.route('**/rpc', async (route) => {
      const request = route.request();
      const body = request.postData() ?? '';
      if (body.includes(`"${goneAt}"`)) {
        rmSync(join(folder, names[1]), { force: true });
        goneAt = null;
      }
      if (body.includes('"readArchiveFiles"')) types.push(await request.headerValue('content-type'));
      await route.continue();
    });
    for (const when of ['readArchiveFiles', 'startArchiveRead']) {
      goneAt = when;
      writeFileSync(join(folder, names[1]), 'Neck easier. Pain 3/10.\n');
      await main.getByLabel('Choose files').setInputFiles(names.map((name) => join(folder, name)));
      // The earlier pick's results are gone once this one has got that far.
      while (goneAt) await page.waitForTimeout(20);
      await main.getByText('2 notes, 01/02/2025 to 01/16/2025 · 2 values', { exact: true }).waitFor();
      const errors = await main.locator('.err').allInnerTexts();
      assert.equal(errors.length, 1, when);
      assert.match(errors[0], /^Ashby_Nell_2025-01-09\.txt: /);
    }
    assert.deepEqual(new Set(types), new Set(['application/x-quillon-parts']));
  });

  it('leaves a file too large to be a note unsent, with its line, and reads the rest', async (t) => {
    const { page, main } = await openImport(t);
    const folder = tempFolder(t, {
      'Ashby_Nell_2025-01-02.txt': 'Neck stiffer. Pain 4/10.\n',
      'Ashby_Nell_2025-01-09.txt': 'Neck easier. Pain 3/10.\n',
      'scan.pdf': '',
    });
    // 70 MB, past what one request may carry; sparse, so it costs no disk.
    truncateSync(join(folder, 'scan.pdf'), 70 * 1024 * 1024);
    let largest = 0;
    page.on('request', (request) => {
      if (request.url().endsWith('/rpc')) largest = Math.max(largest, Number(request.headers()['content-length'] ?? 0));
    });
    await main.getByLabel('Choose a folder').setInputFiles(folder);
    await main.getByText('2 notes, 01/02/2025 to 01/09/2025 · 2 values', { exact: true }).waitFor();
    assert.deepEqual(await main.locator('.err').allInnerTexts(), [
      `${basename(folder)}/scan.pdf: The file is larger than 50 MB; notes are far smaller, so it was not read.`,
    ]);
    assert.ok(largest < 1024 * 1024, `a request of ${largest} bytes`);
  });

  it('in the desktop window, reads picked files first and sends their bytes', async (t) => {
    // The window's web view cannot hand the program a Blob body; the page is told it runs
    // there, and every batch must arrive as bytes with the files attached.
    const bodies = [];
    const { main } = await openImport(t, undefined, async (app, page) => {
      await page.addInitScript(() => {
        Object.defineProperty(window, '__QUILLON_SHELL__', { value: Object.freeze({ kind: 'desktop', rpc: '/rpc', chooseFolder: true }) });
      });
      await page.route('**/rpc', async (route) => {
        const body = route.request().postDataBuffer();
        if (body?.includes('"readArchiveFiles"')) bodies.push(body.toString());
        await route.continue();
      });
    });
    const folder = tempFolder(t, {
      'Ashby_Nell_2025-01-02.txt': 'Neck stiffer. Pain 4/10.\n',
      'Ashby_Nell_2025-01-09.txt': 'Neck easier. Pain 3/10.\n',
    });
    await main.getByLabel('Choose files').setInputFiles([join(folder, 'Ashby_Nell_2025-01-02.txt'), join(folder, 'Ashby_Nell_2025-01-09.txt')]);
    await main.getByText('2 notes, 01/02/2025 to 01/09/2025 · 2 values', { exact: true }).waitFor();
    assert.equal(bodies.length, 1);
    assert.ok(bodies[0].endsWith('\nNeck stiffer. Pain 4/10.\nNeck easier. Pain 3/10.\n'), bodies[0]);
  });

  it('lists notes without a patient name and unreadable files, grouping the rest', async (t) => {
    const { main } = await openImport(t);
    const folder = tempFolder(t, {
      'misc.txt': 'Follow-up visit. Pain 4/10 today. Continue care.\n',
      'broken.pdf': 'this is not a PDF at all',
      'notes.md': '## Visit\nStretching reviewed. No name on this one either.\n',
      'cover.png': Buffer.from('\x89PNG'),
    });
    await main.getByLabel('Choose files').setInputFiles(['misc.txt', 'broken.pdf', 'notes.md', 'cover.png'].map((f) => join(folder, f)));
    await main.getByRole('heading', { name: '0 patients found' }).waitFor();
    await main
      .getByText('No patient name found in: misc.txt, notes.md. Add a “Patient:” line or name the file “Last_First_date”.', { exact: true })
      .waitFor();
    const errors = await main.locator('.err').allInnerTexts();
    assert.equal(errors.length, 1);
    assert.match(errors[0], /^broken\.pdf: /);
  });
});
