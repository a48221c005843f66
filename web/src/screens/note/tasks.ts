// The note screen's long actions (writing, transcribing, finalizing) as plain functions over one
// visit. A transcription keeps polling after the clinician leaves the screen, and the recorder
// hands over a recording even after the screen is gone, so nothing here may depend on the
// screen being mounted: every step names its workspace and visit explicitly, and what the
// screen should show is reported to whichever note screen shows that visit at the time.
import { BASE64_MAX_BYTES } from '../../app/contract.gen';
import type { WorkspaceStore } from '../../app/context';
import type { Visit } from '../../app/records';
import { call } from '../../app/rpc';
import { pollTranscription, submitTranscription } from '../../capture/service';
import { transcriptionSetup, type TranscriptionSetup } from '../../capture/speech';
import { failureText } from '../../app/failure';

/**
 * Where on the note screen a message belongs: beside the controls of the action that caused it,
 * where the clinician's eye already is.
 */
export type Place = 'dictation' | 'finalize' | 'output' | 'addendum' | 'date' | 'note';

/** A partial update of what the note screen of one visit shows. */
export interface Report {
  /** Where the busy, info and error lines of this report show; the dictation panel when unset. */
  place?: Place;
  busy?: string | null;
  info?: string | null;
  error?: string | null;
  dictation?: string;
  /** The visit as the core answered after a change, drawn at once without waiting for a read. */
  visit?: Visit;
  /** Stops the transcription in progress; null once there is none. */
  cancel?: (() => void) | null;
}

/** What a long action needs, captured when it starts; it stays valid after the screen is gone. */
export interface VisitTask {
  store: WorkspaceStore;
  reload(): Promise<void>;
  actor: string;
  visitId: string;
  synthetic: boolean;
  /** The workspace is bound to a signed-in account, the only kind the hosted service serves. */
  account: boolean;
}

export const TEXTS = {
  writing: 'Writing the note…',
  transcribing: 'Transcribing securely…',
  finalizing: 'Finalizing…',
  emptyDictation: 'There is no dictation yet. Record, upload a recording, or type it in.',
  syntheticSaved:
    'Recording saved with this visit. In the Synthetic records workspace, type or paste the dictation (or use the sample) to write the note.',
  notConnected:
    'Recording saved with this visit. Secure transcription switches on when your practice is connected. Type or paste the dictation to write the note now.',
  notStarted: 'Transcription did not start. Your recording is saved; try again.',
  failed: 'Transcription failed. Your recording is saved; try again.',
  tooLong: 'Transcription is taking longer than three minutes. Your recording is saved with this visit; try again shortly.',
  finalized: 'Finalized. The suggested plan for the next visit is in the panel on the right, for your approval.',
  onThisComputer: (percent: number) => `Transcribing on this computer… ${percent} %`,
  onPracticeServer: 'Transcribing on your practice’s server…',
  stopped: 'Transcription stopped. Your recording is saved with this visit.',
  notTranscribed: 'The recording could not be transcribed',
} as const;

/** The poll schedule of a transcription job: first poll after one interval. */
export const POLL_INTERVAL_MS = 3000;
export const POLL_LIMIT = 60;
export const POLL_WINDOW_MS = 180_000;

const listeners = new Map<string, (report: Report) => void>();
const running = new Map<string, { text: string; place: Place }>();
const cancels = new Map<string, () => void>();
const generation = new Map<string, number>();

const keyOf = (task: Pick<VisitTask, 'store' | 'visitId'>) => task.store.wsId + '/' + task.visitId;

/** Lets the note screen of one visit hear that visit's reports; returns the detach. */
export function attach(wsId: string, visitId: string, listener: (report: Report) => void): () => void {
  const key = wsId + '/' + visitId;
  listeners.set(key, listener);
  return () => {
    if (listeners.get(key) === listener) listeners.delete(key);
  };
}

/** The progress message of a long action still running for a visit (after the screen came back). */
export function runningBusy(wsId: string, visitId: string): { text: string; place: Place } | null {
  return running.get(wsId + '/' + visitId) ?? null;
}

/** The stop of a transcription still running for a visit (after the screen came back). */
export function runningCancel(wsId: string, visitId: string): (() => void) | null {
  return cancels.get(wsId + '/' + visitId) ?? null;
}

function report(task: VisitTask, update: Report, place: Place = 'dictation') {
  const key = keyOf(task);
  update = { place, ...update };
  if ('busy' in update) {
    if (update.busy) running.set(key, { text: update.busy, place: update.place ?? place });
    else running.delete(key);
  }
  if ('cancel' in update) {
    if (update.cancel) cancels.set(key, update.cancel);
    else cancels.delete(key);
  }
  listeners.get(key)?.(update);
}

/** Runs one long action with its progress message; a failure ends in the error line. */
async function longAction(
  task: VisitTask,
  busy: string,
  what: string,
  action: () => Promise<void>,
  place: Place = 'dictation',
) {
  // A new action clears the lines of the last one; a note being written makes "Recording saved
  // with this visit" old news.
  report(task, { busy, error: null, info: null }, place);
  try {
    await action();
    report(task, { busy: null }, place);
  } catch (failure) {
    report(task, { busy: null, error: failureText(what, failure) }, place);
    // What is stored may differ from what the screen shows (changed in another window): show it.
    await task.reload().catch(() => undefined);
  }
}

/**
 * Writes the note from a dictation; an empty one is refused without asking the core. With
 * `basedOn` (the visit's updatedAt as the screen shows it) a note changed elsewhere since is
 * refused, and the screen reloads it, rather than written over.
 */
export async function writeNote(task: VisitTask, dictation: string, basedOn?: string): Promise<void> {
  if (!dictation.trim()) {
    report(task, { error: TEXTS.emptyDictation });
    return;
  }
  await longAction(task, TEXTS.writing, 'The note could not be written', async () => {
    const visit = await task.store.call('writeNote', { visitId: task.visitId, dictation, actor: task.actor, basedOn });
    report(task, { visit });
    await task.reload();
  });
}

/**
 * Finalizes the note, then drafts the next visit's plan; true when the note was locked. With
 * `basedOn`, a note changed elsewhere since the clinician read it is not sealed.
 */
export async function finalize(task: VisitTask, basedOn?: string): Promise<boolean> {
  let locked = false;
  await longAction(
    task,
    TEXTS.finalizing,
    'The note could not be finalized',
    async () => {
      await task.store.call('finalizeVisit', { visitId: task.visitId, actor: task.actor, basedOn });
      locked = true;
      // No reload until the plan is drafted: a screen that read the visit locked but without
      // its plan would not open on the plan once it came. Should drafting fail, the failure's
      // reload shows the locked note.
      const visit = await task.store.call('draftPlan', { visitId: task.visitId, actor: task.actor });
      report(task, { visit }, 'finalize');
      await task.reload();
      report(task, { info: TEXTS.finalized }, 'finalize');
    },
    'finalize',
  );
  return locked;
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return btoa(binary);
}

const sleep = (ms: number) => new Promise<void>((done) => window.setTimeout(done, ms));

export interface RecordingInputs {
  /** The dictation box's text when the recording arrived. */
  dictation: string;
  /** The service's transcription status; null while not yet known. */
  transcription: { ready?: boolean; reason?: string } | null;
}

/**
 * Keeps a recording (from the recorder, or an uploaded file with length 0) with the visit, and
 * then writes the note from the dictation or has the recording transcribed. A newer recording
 * of the same visit takes over: an older job still polling stops without writing.
 */
export async function handleRecording(
  task: VisitTask,
  audio: Blob,
  seconds: number,
  inputs: RecordingInputs,
): Promise<void> {
  // The bridge takes a recording as Base64, so its limit is the contract's.
  if (audio.size > BASE64_MAX_BYTES) {
    report(task, { error: 'That recording is too large to keep with the visit (more than 64 MB).' });
    return;
  }
  // Where a recording is transcribed without the hosted service, asked while it is being stored.
  const localRoute = transcriptionSetup();
  // Stored before anything else can fail: whatever happens next, the recording is kept.
  try {
    const bytes = new Uint8Array(await audio.arrayBuffer());
    await task.store.call('attachRecording', {
      visitId: task.visitId,
      audio: toBase64(bytes),
      mediaType: audio.type || 'application/octet-stream',
      seconds: Number.isFinite(seconds) && seconds > 0 ? seconds : 0,
      actor: task.actor,
    });
    await task.reload();
  } catch (failure) {
    report(task, { error: failureText('The recording could not be saved with this visit', failure) });
    return;
  }
  // From here this recording is the visit's newest: a job of an older one stops at its next turn.
  // (Taken only now, so that a recording that could not be stored leaves a running job alone.)
  const key = keyOf(task);
  const mine = (generation.get(key) ?? 0) + 1;
  generation.set(key, mine);
  const current = () => generation.get(key) === mine;

  if (task.synthetic && inputs.dictation.trim()) {
    await writeNote(task, inputs.dictation);
    return;
  }
  if (task.synthetic || !task.account || !inputs.transcription?.ready) {
    // Without the hosted service, the model on this computer or the practice's server.
    const setup = await localRoute;
    if (setup && setup.route !== 'none') {
      await transcribeHere(task, setup, current);
      return;
    }
    report(task, { info: task.synthetic ? TEXTS.syntheticSaved : TEXTS.notConnected });
    return;
  }

  report(task, { busy: TEXTS.transcribing, error: null });
  const started = await submitTranscription(audio, seconds);
  if (!started.ok || !started.jobId) {
    if (current()) report(task, { busy: null, error: (!started.ok && started.message) || TEXTS.notStarted });
    return;
  }

  const start = Date.now();
  let polls = 0;
  while (polls < POLL_LIMIT && Date.now() - start < POLL_WINDOW_MS) {
    await sleep(POLL_INTERVAL_MS);
    if (!current()) return;
    polls += 1;
    const job = await pollTranscription(started.jobId);
    if (!current()) return;
    if (job.status === 'COMPLETED' && job.transcript && job.transcript.trim()) {
      const transcript = job.transcript;
      report(task, { dictation: transcript });
      try {
        await task.store.call('recordTranscribed', { visitId: task.visitId, transcript, actor: task.actor });
      } catch (failure) {
        report(task, { busy: null, error: failureText('The transcript could not be recorded', failure) });
        return;
      }
      // The note is written onto the visit as stored with this recording, so it keeps its audio.
      await writeNote(task, transcript);
      return;
    }
    if (job.status === 'FAILED') {
      report(task, { busy: null, error: job.message || TEXTS.failed });
      return;
    }
  }
  if (current()) report(task, { busy: null, error: TEXTS.tooLong });
}

/**
 * Transcribes the visit's newest recording with what this computer is set up for, following
 * the program's job until the note is written from the transcript (the program writes it, as
 * from a typed dictation), the job fails or the clinician stops it.
 */
export async function transcribeHere(
  task: VisitTask,
  setup: TranscriptionSetup,
  current: () => boolean = () => true,
): Promise<void> {
  const progress = (percent: number) =>
    setup.route === 'server' ? TEXTS.onPracticeServer : TEXTS.onThisComputer(percent);
  let jobId: string | null = null;
  let stopping = false;
  const cancel = () => {
    stopping = true;
    if (jobId) void call('cancelTranscription', { jobId }).catch(() => undefined);
  };
  report(task, { busy: progress(0), error: null, info: null, cancel });
  try {
    jobId = (await task.store.call('startTranscription', { visitId: task.visitId, actor: task.actor })).jobId;
    if (stopping) cancel();
    while (true) {
      await sleep(LOCAL_POLL_MS);
      const job = await call('transcriptionStatus', { jobId });
      if (job.state === 'running') {
        if (!current()) cancel();
        else report(task, { busy: progress(job.stage === 'decoding' ? 0 : job.percent) });
        continue;
      }
      if (job.state === 'done') {
        report(task, { dictation: job.transcript ?? '', cancel: null });
        const visit = await task.store.call('getVisit', { visitId: task.visitId });
        report(task, { visit, busy: null });
        await task.reload();
        return;
      }
      if (job.state === 'cancelled') {
        report(task, { busy: null, cancel: null, info: current() ? TEXTS.stopped : null });
        return;
      }
      report(task, { busy: null, cancel: null, error: job.message || TEXTS.failed });
      return;
    }
  } catch (failure) {
    report(task, { busy: null, cancel: null, error: failureText(TEXTS.notTranscribed, failure) });
  }
}

// A transcription on this computer is followed closely: its progress moves every second.
const LOCAL_POLL_MS = 500;
