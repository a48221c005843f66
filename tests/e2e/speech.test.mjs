// Browser tests of transcription without the hosted service: a practice workspace on this
// computer, a random-weight speech model added in Help (its words are random: what is tested
// is that a recording from the fake microphone becomes a transcript and a note, never how well
// it hears), playback of the stored recording, and the practice's own server with its stop
// and a stop of the program mid-transcription.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, it } from 'node:test';
import { browserSuite, closeTour, openInstallation, quillonBinary, sourceDir } from './harness.mjs';

const SHOTS = process.env.QUILLON_E2E_SHOTS ?? join(sourceDir, 'build', 'e2e-screenshots');
const work = mkdtempSync(join(tmpdir(), 'quillon-e2e-speech-'));
const spoken = join(work, 'spoken.wav');
execFileSync('espeak-ng', ['-w', spoken, 'Follow up for neck pain. Pain six out of ten today. Cervical rotation left fifty five degrees.']);
const model = join(work, 'ggml-test.en.bin');
execFileSync(join(dirname(quillonBinary), 'quillon-speech-model-gen'), ['--out', model]);

const suite = browserSuite({
  args: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${spoken}`],
});

async function shot(page, locator, name) {
  mkdirSync(SHOTS, { recursive: true });
  for (const [width, height] of [
    [1440, 900],
    [800, 700],
  ]) {
    await page.setViewportSize({ width, height });
    await locator.scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(SHOTS, `speech-${name}-${width}.png`) });
  }
  await page.setViewportSize({ width: 1440, height: 900 });
}

/** A practice workspace on this computer with one patient and an open visit, on its note. */
async function openPractice(t) {
  const { app, page } = await openInstallation(t, suite, { timeout: 30000 });
  const { workspace } = await app.rpc('createLocalPracticeWorkspace', { name: 'Harbour Physio' });
  const rpc = (method, params = {}) => app.rpc(method, { wsId: workspace.id, ...params });
  const patient = await rpc('createPatient', { name: 'Maren Holt' });
  const visit = await rpc('createVisit', { patientId: patient.id, actor: 'Dr Test' });
  await page.goto(app.address());
  await closeTour(page);
  const openNote = async () => {
    await page.getByRole('navigation', { name: 'Patients' }).getByRole('button', { name: 'Maren Holt' }).click();
    await page.getByRole('button', { name: 'Visit 1', exact: true }).click();
    await page.getByRole('button', { name: 'Record dictation' }).waitFor();
  };
  return { app, page, rpc, visit, openNote };
}

const actions = async (rpc, visit) => (await rpc('listAuditEntries', { noteId: visit.id })).map((e) => e.action);

describe('transcription on this computer', () => {
  it('adds a model in Help, transcribes a recording from the microphone into the note and plays it back', async (t) => {
    const { page, rpc, visit, openNote } = await openPractice(t);

    await page.getByRole('button', { name: 'Help' }).click();
    const panel = page.locator('section.speech');
    await panel.getByText('No speech model on this computer yet.').waitFor();
    // A file that is not a model is refused and changes nothing.
    await panel.getByLabel('Speech model file').setInputFiles(spoken);
    await panel.getByRole('alert').getByText('not a whisper model', { exact: false }).waitFor();
    await panel.getByLabel('Speech model file').setInputFiles(model);
    await panel.getByText('Model added. Recordings are now transcribed on this computer.').waitFor();
    await panel.getByText('from ggml-test.en.bin').waitFor();
    await panel.getByText('whisper.cpp 1.9.1', { exact: false }).waitFor();
    await shot(page, panel, 'help-model');

    await openNote();
    await page.getByText('Recordings are transcribed on this computer (custom', { exact: false }).waitFor();
    await page.getByRole('button', { name: 'Record dictation' }).click();
    const stop = page.getByRole('button', { name: 'Stop and write the note' });
    await page.waitForFunction(() => /Stop · 0:0[3-9]/.test(document.querySelector('.rec__button')?.textContent ?? ''));
    const stoppedAt = Date.now();
    await stop.click();
    await page.getByRole('status').getByText('Transcribing on this computer…', { exact: false }).waitFor();
    t.diagnostic(`progress shown ${Date.now() - stoppedAt} ms after Stop`);
    await page.getByRole('article', { name: 'The note' }).waitFor({ timeout: 60000 });

    const stored = await rpc('getVisit', { visitId: visit.id });
    assert.ok(stored.audioId, 'the visit keeps its recording');
    assert.ok(stored.transcript.length > 0);
    assert.deepEqual(await actions(rpc, visit), ['created', 'audio-recorded', 'transcribed', 'dictation-added', 'note-written']);
    const [transcribed] = (await rpc('listAuditEntries', { noteId: visit.id })).filter((e) => e.action === 'transcribed');
    assert.match(transcribed.detail, /^\d+ words · whisper\.cpp 1\.9\.1 · model sha256 [0-9a-f]{64}$/);

    // Playback: the recording with its length, playable.
    await page.getByRole('button', { name: 'Show dictation and recorder' }).click();
    const recordings = page.getByLabel('Recordings of this visit');
    await recordings.getByText(/Recording 1 · 0:0[3-9]/).waitFor();
    await recordings.getByRole('button', { name: 'Play' }).click();
    await recordings.getByLabel('Recording 1').waitFor();
    const playable = await recordings.locator('audio').evaluate(
      (audio) =>
        new Promise((done) => {
          if (audio.readyState >= 1) done(true);
          audio.addEventListener('loadedmetadata', () => done(true));
          audio.addEventListener('error', () => done(false));
        }),
    );
    assert.equal(playable, true);
    await shot(page, recordings, 'recordings');
  });
});

describe("the practice's own transcription server", () => {
  it('is stopped with Cancel, then transcribes on request; the key never reaches the page', async (t) => {
    const { page, rpc, visit, openNote } = await openPractice(t);
    await suite.service.setState({ serverDelayMs: 8000 });
    t.after(() => suite.service.setState({ serverDelayMs: 0 }));
    await page.getByRole('button', { name: 'Help' }).click();
    const panel = page.locator('section.speech');
    await panel.getByText('Your practice’s own transcription server').click();
    await panel.getByLabel('Server address').fill('http://asr.practice.example');
    await panel.getByRole('button', { name: 'Save the server' }).click();
    await panel.getByRole('alert').getByText('Plain http is allowed only to this computer', { exact: false }).waitFor();
    await panel.getByLabel('Server address').fill(suite.service.base);
    await panel.getByLabel('Key', { exact: false }).fill('practice-key');
    await panel.getByRole('button', { name: 'Save the server' }).click();
    await panel.getByText('Saved. Recordings now go to your practice’s server.').waitFor();
    assert.equal(await page.content().then((html) => html.includes('practice-key')), false);

    await openNote();
    await page.getByRole('button', { name: 'Record dictation' }).click();
    await page.waitForFunction(() => /Stop · 0:0[3-9]/.test(document.querySelector('.rec__button')?.textContent ?? ''));
    await page.getByRole('button', { name: 'Stop and write the note' }).click();
    await page.getByRole('status').getByText('Transcribing on your practice’s server…').waitFor();
    await shot(page, page.locator('.note-lines'), 'progress');
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByText('Transcription stopped. Your recording is saved with this visit.').waitFor();
    assert.ok(!(await actions(rpc, visit)).includes('transcribed'));

    await suite.service.setState({ serverDelayMs: 0 });
    await page.getByRole('button', { name: 'Transcribe the newest recording' }).click();
    await page.getByRole('article', { name: 'The note' }).waitFor();
    const stored = await rpc('getVisit', { visitId: visit.id });
    assert.match(stored.transcript, /^Patient reports neck pain 4\/10/);
    const uploads = await (await fetch(suite.service.base + '/dev/uploads')).json();
    const last = uploads.at(-1);
    assert.equal(last.model, 'whisper-1');
    assert.ok(last.bytes > 1000);
    assert.match(last.prompt, /trapezius/);
  });

  it('leaves the recording and no half-written note when the program stops mid-transcription', async (t) => {
    const { app, page, rpc, visit, openNote } = await openPractice(t);
    await app.rpc('saveTranscriptionServer', { baseAddress: suite.service.base, key: 'practice-key' });
    await suite.service.setState({ serverDelayMs: 20000 });
    t.after(() => suite.service.setState({ serverDelayMs: 0 }));
    await openNote();
    await page.getByRole('button', { name: 'Record dictation' }).click();
    await page.waitForFunction(() => /Stop · 0:0[3-9]/.test(document.querySelector('.rec__button')?.textContent ?? ''));
    await page.getByRole('button', { name: 'Stop and write the note' }).click();
    await page.getByRole('status').getByText('Transcribing on your practice’s server…').waitFor();
    const serving = app.child;
    await app.stop();
    assert.notEqual(serving.signalCode, 'SIGKILL', 'quillon serve stopped by itself, without being killed');
    await app.start();
    const stored = await rpc('getVisit', { visitId: visit.id });
    assert.ok(stored.audioId);
    assert.equal(stored.sections.length, 0);
    assert.deepEqual(await actions(rpc, visit), ['created', 'audio-recorded']);
  });
});
