// Browser tests of the dictation recorder with Chromium's fake microphone: one browser hears a
// spoken recording made with espeak-ng, the other pure digital silence.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { browserSuite, closeTour, openInstallation, sourceDir } from './harness.mjs';

const SHOTS = process.env.QUILLON_E2E_SHOTS ?? join(sourceDir, 'build', 'e2e-screenshots');
const audioDir = mkdtempSync(join(tmpdir(), 'quillon-e2e-audio-'));

/** Ten seconds of 16-bit mono zeros: a microphone that delivers nothing at all. */
function silentWav(path, seconds = 10, rate = 48000) {
  const data = seconds * rate * 2;
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data, 40);
  writeFileSync(path, Buffer.concat([header, Buffer.alloc(data)]));
  return path;
}

function spokenWav(path) {
  execFileSync('espeak-ng', [
    '-w',
    path,
    'Follow up for neck pain. Pain six out of ten today. Cervical rotation left fifty five degrees.',
  ]);
  return path;
}

const fakeMic = (file) => [
  '--use-fake-ui-for-media-stream',
  '--use-fake-device-for-media-stream',
  `--use-file-for-fake-audio-capture=${file}`,
];
const spoken = browserSuite({ args: fakeMic(spokenWav(join(audioDir, 'spoken.wav'))) });
const silent = browserSuite({ args: fakeMic(silentWav(join(audioDir, 'silent.wav'))) });

/** A draft visit of the synthetic patient, opened on its note route. */
async function openDraft(t, suite) {
  const { app, page } = await openInstallation(t, suite);
  const { workspace } = await app.rpc('openSyntheticWorkspace');
  const wsId = workspace.id;
  const [corwin] = await app.rpc('all', { wsId, store: 'patients' });
  const visit = await app.rpc('createVisit', { wsId, patientId: corwin.id, actor: 'Dr Test' });
  await page.goto(app.address());
  await closeTour(page);
  await page.getByRole('navigation', { name: 'Patients' }).getByRole('button', { name: 'Corwin Ashcombe' }).click();
  await page.getByRole('button', { name: 'Visit 1', exact: true }).click();
  await page.getByRole('button', { name: 'Record dictation' }).waitFor();
  return { app, page, wsId, visit };
}

const recorderBlock = (page) => page.locator('.rec');

async function shot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  for (const [width, height] of [
    [1440, 900],
    [800, 700],
  ]) {
    await page.setViewportSize({ width, height });
    await recorderBlock(page).scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(SHOTS, `recorder-${name}-${width}.png`) });
  }
  await page.setViewportSize({ width: 1440, height: 900 });
}

/** Long tasks seen by the page from now on, in milliseconds. */
async function watchLongTasks(page) {
  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__longTasks.push([entry.startTime, entry.duration]);
    }).observe({ type: 'longtask' });
  });
  return () => page.evaluate(() => window.__longTasks);
}

describe('recording from a microphone that hears speech', () => {
  it('records, shows the input, the level and the clock, and hands the recording over on Stop', async (t) => {
    const { page } = await openDraft(t, spoken);
    const rec = recorderBlock(page);
    await rec.getByText("Uses your system's default microphone.").waitFor();
    await shot(page, 'idle');

    const longTasks = await watchLongTasks(page);
    const clickedAt = await page.evaluate(() => performance.now());
    await page.getByRole('button', { name: 'Record dictation' }).click();
    const stop = page.getByRole('button', { name: 'Stop and write the note' });
    await stop.waitFor();
    const recordingSince = await page.evaluate(() => performance.now());
    await rec.getByText('Recording from:').waitFor();
    const label = await rec.locator('.rec__device b').textContent();
    assert.ok(label && label.length > 0);
    assert.equal(await rec.getByRole('combobox', { name: 'Microphone for this session' }).isDisabled(), true);
    assert.equal(await rec.getByRole('button', { name: 'Test mic' }).isDisabled(), true);

    // Speech moves the meter; the clock counts on past the silence window.
    await page.waitForFunction(() => Number(document.querySelector('[aria-label="Input level"]')?.getAttribute('aria-valuenow')) > 0);
    await page.waitForFunction(() => /Stop · 0:0[4-9]/.test(document.querySelector('.rec__button')?.textContent ?? ''));
    // Figures for the report, not a pass mark: the machine's load decides them as much as the code.
    const tasks = await longTasks();
    const steady = tasks.filter(([at]) => at >= recordingSince + 1000).map(([, d]) => d);
    t.diagnostic(
      `long tasks from Record on: ${tasks.map(([at, d]) => `${d.toFixed(0)} ms at +${(at - clickedAt).toFixed(0)}`).join(', ') || 'none'}; ` +
        `after the first second: ${steady.length}, longest ${Math.max(0, ...steady).toFixed(0)} ms`,
    );

    await shot(page, 'recording');
    assert.equal(await rec.getByRole('alert').count(), 0);

    await stop.click();
    await page.getByRole('button', { name: 'Record dictation' }).waitFor();
    assert.equal(await rec.getByRole('alert').count(), 0);
    // The handover: until the note screen takes the audio, the stand-in on the note route
    // reports what it received.
    const received = page.getByRole('status').filter({ hasText: /^Recorded \d/ });
    if (await received.count().then((n) => n > 0, () => false)) {
      assert.match(await received.textContent(), /^Recorded \d+\.\d s of audio\//);
    }
  });

  it('tests the microphone for two seconds and offers the playback', async (t) => {
    const { page } = await openDraft(t, spoken);
    await page.getByRole('button', { name: 'Test mic' }).click();
    // Record is blocked while the test runs.
    await page.waitForFunction(() => document.querySelector('[aria-label="Record dictation"]')?.disabled === true);
    const player = recorderBlock(page).locator('.rec__playback audio');
    await player.waitFor({ timeout: 6000 });
    assert.match(await player.getAttribute('src'), /^blob:/);
    await recorderBlock(page).getByText('Mic test:').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Record dictation' }).isDisabled(), false);
    // Access once granted, the inputs have names and can be chosen.
    const pick = recorderBlock(page).getByRole('combobox', { name: 'Microphone for this session' });
    assert.equal(await pick.isDisabled(), false);
    assert.equal(await recorderBlock(page).getByText('Your computer shows microphone names').count(), 0);
  });
});

describe('recording from a silent microphone', () => {
  it('stops after three seconds with the message naming the input', async (t) => {
    const { page } = await openDraft(t, silent);
    const started = Date.now();
    await page.getByRole('button', { name: 'Record dictation' }).click();
    await page.getByRole('button', { name: 'Stop and write the note' }).waitFor();
    const label = await recorderBlock(page).locator('.rec__device b').textContent();
    const alert = recorderBlock(page).getByRole('alert');
    await alert.waitFor({ timeout: 10000 });
    assert.ok(Date.now() - started >= 3000);
    assert.equal(
      await alert.textContent(),
      `No sound is reaching Quillon from ${label}. Check that it is the right input and unmuted.`,
    );
    await page.getByRole('button', { name: 'Record dictation' }).waitFor();
    assert.equal(await page.getByRole('status').filter({ hasText: /^Recorded \d/ }).count(), 0);
    await shot(page, 'silent');
  });
});
