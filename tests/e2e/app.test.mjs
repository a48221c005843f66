// Browser tests of the application root, sign-in links, the tour and the workspace export,
// against a real `quillon serve` and the stand-in service.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { browserSuite, openInstallation, sourceDir } from './harness.mjs';

const SHOTS = process.env.QUILLON_E2E_SHOTS ?? join(sourceDir, 'build', 'e2e-screenshots');

const suite = browserSuite();

const open = (t) => openInstallation(t, suite);

const welcomeHeading = 'Talk for ninety seconds. Get back the note you would have typed.';

describe('welcome and workspaces', () => {
  it('first start shows the welcome screen without the workspace chooser', async (t) => {
    const { app, page } = await open(t);
    await page.goto(app.address());
    await page.getByRole('heading', { name: welcomeHeading }).waitFor();
    assert.equal(await page.getByText('Open a workspace').count(), 0);
    assert.equal(await page.locator('html').getAttribute('data-theme'), 'light');
    // The token leaves the address once read.
    assert.ok(!page.url().includes('#k='), page.url());
    await page.screenshot({ path: join(SHOTS, 'welcome.png') });
  });

  it('opening the synthetic-records workspace twice keeps one workspace with one patient', async (t) => {
    const { app, page } = await open(t);
    await page.goto(app.address());
    await page.getByRole('button', { name: 'Open the Synthetic records workspace' }).click();
    await page.getByRole('navigation', { name: 'Patients' }).getByText('Corwin Ashcombe').waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Workspaces' }).click();
    await page.getByRole('button', { name: 'Synthetic records workspace', exact: true }).waitFor();
    await page.getByRole('button', { name: 'Open the Synthetic records workspace' }).click();
    await page.getByText('Synthetic records', { exact: true }).waitFor();

    const workspaces = await app.rpc('listWorkspaces');
    assert.equal(workspaces.length, 1);
    assert.equal(workspaces[0].kind, 'sample');
    const patients = await app.rpc('all', { wsId: workspaces[0].id, store: 'patients' });
    assert.deepEqual(
      patients.map((p) => [p.name, p.dob]),
      [['Corwin Ashcombe', '1975-05-09']],
    );
    assert.equal(await page.locator('.app').getAttribute('data-actor'), 'Synthetic records workspace');
    await page.screenshot({ path: join(SHOTS, 'frame.png') });
  });

  it('after "Workspaces" a restart shows the welcome screen, otherwise the last workspace', async (t) => {
    const { app, page } = await open(t);
    await page.goto(app.address());
    await page.getByRole('button', { name: 'Open the Synthetic records workspace' }).click();
    await page.locator('.app').waitFor();

    await app.restart();
    await page.goto('about:blank');
    await page.goto(app.address());
    await page.locator('.app').waitFor();

    await page.getByRole('button', { name: 'Workspaces' }).click();
    await page.getByRole('heading', { name: welcomeHeading }).waitFor();
    await app.restart();
    await page.goto('about:blank');
    await page.goto(app.address());
    await page.getByRole('heading', { name: welcomeHeading }).waitFor();
    assert.equal(await page.locator('.app').count(), 0);
  });
});

describe('a practice on this computer only', () => {
  it('creates a practice workspace without an account, in which notes are written', async (t) => {
    const { app, page } = await open(t);
    await page.goto(app.address());
    const box = page.locator('section', { has: page.getByRole('heading', { name: 'Without an account' }) });
    const create = box.getByRole('button', { name: 'Use Quillon on this computer only' });
    assert.equal(await create.isDisabled(), true, 'no name, no workspace');
    await box.getByLabel('Practice name').fill('  Harrowgate Physical Therapy ');
    assert.equal(await create.isDisabled(), true, 'no clinician, no workspace');
    await box.getByLabel('Your name, as your notes and the record of actions will name you').fill('Dr. Ines Vale');
    await create.click();
    await page.locator('.app .ws', { hasText: 'Harrowgate Physical Therapy' }).waitFor();

    const [ws] = await app.rpc('listWorkspaces');
    assert.equal(ws.kind, 'practice');
    assert.equal(ws.email, '');
    assert.equal(ws.accountId, undefined);
    assert.equal(ws.clinician, 'Dr. Ines Vale');
    await page.getByRole('button', { name: 'Dr. Ines Vale' }).waitFor();
    const patient = await app.rpc('createPatient', { wsId: ws.id, name: 'Mara Quell' });
    const visit = await app.rpc('createVisit', { wsId: ws.id, patientId: patient.id, actor: 'Front desk' });
    const dictation = await app.rpc('sampleDictation');
    const written = await app.rpc('writeNote', { wsId: ws.id, visitId: visit.id, dictation, actor: 'Front desk' });
    assert.ok(written.sections.length > 0);
    assert.ok(written.measures.length > 0);
  });

  it('an address without its access key says where the right one is', async (t) => {
    const { app, page } = await open(t);
    await page.goto(app.origin);
    await page
      .getByRole('alert')
      .filter({ hasText: 'This address is missing its access key. Open the address that quillon serve printed.' })
      .waitFor();
  });
});

describe('first screen', () => {
  it('the welcome screen asks nothing of the network and loads only the scripts its page names', async (t) => {
    const { app, page } = await open(t);
    const requested = [];
    page.on('request', (request) => requested.push(request.url()));
    await page.goto(app.address());
    await page.getByRole('heading', { name: welcomeHeading }).waitFor();
    await page.waitForLoadState('networkidle');

    const origin = new URL(app.origin).origin;
    assert.deepEqual(requested.filter((url) => new URL(url).origin !== origin), []);
    // The authentication client library is loaded only when sign-in needs it.
    const html = await (await fetch(app.origin)).text();
    const named = new Set([...html.matchAll(/(?:src|href)="\.\/([^"]+\.js)"/g)].map((m) => '/' + m[1]));
    const scripts = requested.map((url) => new URL(url).pathname).filter((path) => path.endsWith('.js'));
    assert.ok(scripts.length > 0);
    assert.deepEqual(scripts.filter((path) => !named.has(path)), []);
  });
});

describe('sign-in links', () => {
  it('a link without its account part says so and loses its query', async (t) => {
    const { app, page } = await open(t);
    await page.goto(app.address('?t=good'));
    await page
      .getByRole('alert')
      .filter({ hasText: 'That link is missing its sign-in part. Copy the whole link from the email.' })
      .waitFor();
    assert.equal(new URL(page.url()).search, '');
  });

  it('a good link opens "My practice" as the account, and a second link reopens it', async (t) => {
    const { app, page } = await open(t);
    await page.goto(app.address('?t=good&account=acct-fallowmere'));
    await page.locator('.app .ws', { hasText: 'My practice' }).waitFor();
    await page.locator('.app[data-actor="clinician@fallowmere.example"]').waitFor();
    assert.equal(new URL(page.url()).search, '');

    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Workspaces' }).click();
    await page.getByRole('button', { name: 'My practice · clinician@fallowmere.example' }).waitFor();

    await page.goto(app.address('?t=again&account=acct-fallowmere'));
    await page.locator('.app .ws', { hasText: 'My practice' }).waitFor();
    const workspaces = await app.rpc('listWorkspaces');
    assert.deepEqual(
      workspaces.map((w) => [w.kind, w.accountId, w.email]),
      [['practice', 'acct-fallowmere', 'clinician@fallowmere.example']],
    );
  });

  it('refused links show their reasons on the welcome screen', async (t) => {
    const cases = [
      ['?t=expired&account=acct-fallowmere', 'That link has expired or was already used. Ask for a fresh one.'],
      ['?t=elsewhere&account=acct-brannock', 'That link belongs to a different email address.'],
    ];
    for (const [query, text] of cases) {
      const { app, page } = await open(t);
      await page.goto(app.address(query));
      await page.getByRole('alert').filter({ hasText: text }).waitFor();
      // A refused acceptance leaves no session behind.
      const stored = await page.evaluate(() => window.localStorage.getItem('quillon.gate.session'));
      assert.equal(stored, null, query);
    }
  });

  it('without the service configuration sign-in is reported as not reachable', async (t) => {
    await suite.service.setState({ config: false });
    t.after(() => suite.service.setState({ config: true }));
    const { app, page } = await open(t);
    await page.goto(app.address());
    await page.getByLabel('Already have the link? Paste it here').fill('  http://x.example/?t=good&account=acct-fallowmere\n');
    await page.getByRole('button', { name: 'Open my workspace' }).click();
    await page
      .getByRole('alert')
      .filter({ hasText: 'Sign-in is not reachable right now. Check the connection and try again.' })
      .waitFor();
  });
});

describe('tour and help', () => {
  it('the tour shows on first entry, Escape ends it for good, and it can be shown again', async (t) => {
    const { app, page } = await open(t);
    await page.goto(app.address());
    // Only "done" counts as seen.
    await page.evaluate(() => window.localStorage.setItem('velmora.quillon.coachmarks.v1', 'yes'));
    await page.getByRole('button', { name: 'Open the Synthetic records workspace' }).click();
    const tour = page.getByRole('dialog', { name: 'Getting started' });
    await tour.getByText('1 of 5').waitFor();
    assert.equal(await page.locator('.tour__ring').count(), 1);
    await tour.getByRole('button', { name: 'Next' }).click();
    await tour.getByText('Talk through the visit').waitFor();
    // The today screen has no recorder: the card is centred and nothing is highlighted.
    assert.equal(await page.locator('.tour__ring').count(), 0);
    const card = await page.locator('.tour__card').boundingBox();
    assert.ok(Math.abs(card.x + card.width / 2 - 1440 / 2) <= 1 && Math.abs(card.y + card.height / 2 - 900 / 2) <= 1, JSON.stringify(card));
    // Inside the window at every size, the narrow one beside the chart included.
    for (const [width, height] of [[800, 700], [1280, 720]]) {
      await page.setViewportSize({ width, height });
      for (const step of [0, 1]) {
        if (step) await tour.getByRole('button', { name: 'Next' }).click();
        const box = await page.locator('.tour__card').boundingBox();
        assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height, JSON.stringify({ width, height, box }));
      }
    }
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.keyboard.press('Escape');
    await tour.waitFor({ state: 'detached' });

    await page.reload();
    await page.locator('.app').waitFor();
    assert.equal(await tour.count(), 0);

    await page.getByRole('button', { name: 'Help' }).click();
    await page.getByRole('button', { name: 'Show the tour again' }).click();
    await tour.getByText('1 of 5').waitFor();
    await tour.getByText('Start with your format').waitFor();
  });

  it('exports the workspace into v1, then v2, of the deliverables folder', async (t) => {
    const { app, page } = await open(t);
    await page.goto(app.address());
    await page.evaluate(() => window.localStorage.setItem('velmora.quillon.coachmarks.v1', 'done'));
    await page.getByRole('button', { name: 'Open the Synthetic records workspace' }).click();
    await page.getByRole('button', { name: 'Help' }).click();
    const exportButton = page.getByRole('button', { name: 'Export all records in this workspace' });
    const today = new Date().toISOString().slice(0, 10);
    const name = `quillon-records-synthetic-${today}.json`;
    for (const version of ['v1', 'v2']) {
      await exportButton.click();
      await page.getByRole('status').filter({ hasText: join('Quillon', version, name) }).waitFor();
      const file = join(app.documentsDir, 'Quillon', version, name);
      assert.ok(existsSync(file), file);
      const exported = JSON.parse(readFileSync(file, 'utf8'));
      assert.ok(JSON.stringify(exported).includes('Corwin Ashcombe'));
    }
    assert.deepEqual(readdirSync(join(app.documentsDir, 'Quillon')).sort(), ['v1', 'v2']);
    await page.screenshot({ path: join(SHOTS, 'help.png') });
  });
});
