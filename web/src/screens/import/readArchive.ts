// Reading an archive in batches: a clinic moving in brings thousands of files, and one request
// of several hundred megabytes would hold the page (and the core's memory) hostage. Each batch
// is read by the core's threaded batch reader, which keeps the notes under the read's id until
// they are grouped, so they never travel back to the page. A few batches are in flight at once
// so sending the next one overlaps the core's work on the last; files picked from disk are
// sent by a worker, as they are on disk, so the page stays responsive meanwhile.
//
// The desktop window has a folder dialog of its own: there the program lists and reads the
// chosen folder itself, and the page only asks for the files by their place in that list, so
// nothing is copied through the page at all.
import { RpcError, call, rpcHeaders, sendsBlobBodies, type ResultOf } from '../../app/rpc';
import { batches, tooLargeLine } from './batches';
import { fileBase64 } from '../../app/fileBytes';
import type { WorkerMessage, WorkerReport } from './readWorker';

/** A file to read: picked from disk, or one of the program's own samples, already encoded. */
export interface ArchiveSource {
  name: string;
  /** Its place in the chosen folder, shown in lists; the name when picked alone. */
  path: string;
  /** Asked only off the page's thread for a picked file: the browser asks the disk for it. */
  size: number;
  bytes(): Promise<string>;
  /** The file on disk, when it was picked: then a worker can read it. */
  file?: File;
}

const IN_FLIGHT = 3;
// Files handed to the worker per message: copying a picked file into a message asks the
// browser about it, so a few at a time keep each of the page's tasks short.
const FILES_PER_MESSAGE = 10;

/** True when the window offers its own folder dialog (the desktop window; not a browser). */
export function windowChoosesFolders(): boolean {
  const shell = (window as { __QUILLON_SHELL__?: { chooseFolder?: unknown } }).__QUILLON_SHELL__;
  return shell?.chooseFolder === true;
}

// Files the program reads per request from a folder it lists itself: no bytes travel, so the
// size of a batch only sets how often the count moves.
const FOLDER_BATCH = 50;

/**
 * Reads the `files` listed files of the folder chosen for `readId` (chooseArchiveFolder) into
 * that read, a few batches in flight, reporting how many are done; returns the error lines in
 * the order of the files.
 */
export async function readChosenFolder(
  readId: string,
  files: number,
  progress: (done: number) => void,
): Promise<string[]> {
  const report = batchReport(progress);
  await eachBatch(Math.ceil(files / FOLDER_BATCH), async (index) => {
    const first = index * FOLDER_BATCH;
    const count = Math.min(FOLDER_BATCH, files - first);
    const answer = await call('readArchiveFolder', { readId, first, count });
    report.finished(index, count, answer.errors);
  });
  return report.lines();
}

/** Runs `batch` for each index below `count`, IN_FLIGHT at a time. */
async function eachBatch(count: number, batch: (index: number) => Promise<void>): Promise<void> {
  let next = 0;
  async function lane() {
    while (next < count) await batch(next++);
  }
  await Promise.all(Array.from({ length: Math.min(IN_FLIGHT, count) }, lane));
}

/**
 * The error lines of finished batches, kept in batch order whatever order the batches finish
 * in, with the count of files done passed to `progress` after each.
 */
function batchReport(progress: (done: number) => void) {
  const errors: string[][] = [];
  let done = 0;
  return {
    finished(index: number, files: number, lines: string[]) {
      errors[index] = lines;
      done += files;
      progress(done);
    },
    lines: () => errors.flat(),
  };
}

export function pickedSources(files: File[]): ArchiveSource[] {
  return files.map((file) => ({
    name: file.name,
    path: file.webkitRelativePath || file.name,
    get size() {
      return file.size;
    },
    bytes: () => fileBase64(file),
    file,
  }));
}

/**
 * Reads every file into the core's read `readId`, reporting after each batch how many are
 * done, and returns the error lines in the order of the files, whatever order the batches
 * finish in. A file the browser cannot read becomes an error line of its own; a failed request
 * rejects.
 */
export async function readArchive(
  started: ResultOf<'startArchiveRead'>,
  files: ArchiveSource[],
  progress: (done: number) => void,
): Promise<string[]> {
  const { readId } = started;
  const report = batchReport(progress);
  const picked = files.every((f) => f.file);
  if (picked && typeof Worker !== 'undefined') {
    const worker = startWorker();
    if (worker && (await inWorker(worker, started, files, report.finished))) return report.lines();
  }
  const groups = batches(files);
  await eachBatch(groups.length, async (index) => {
    const lines: string[] = [];
    const encoded: { name: string; path: string; bytes: string }[] = [];
    for (const file of groups[index]) {
      const tooLarge = file.file ? tooLargeLine(file, started) : null;
      if (tooLarge) {
        lines.push(tooLarge);
        continue;
      }
      try {
        encoded.push({ name: file.name, path: file.path, bytes: await file.bytes() });
      } catch (failure) {
        lines.push(`${file.path}: ${failure instanceof Error ? failure.message : String(failure)}`);
      }
    }
    if (encoded.length) {
      const answer = await call('readArchiveFiles', { readId, batch: index, files: encoded });
      lines.push(...answer.errors);
    }
    report.finished(index, groups[index].length, lines);
  });
  return report.lines();
}

function startWorker(): Worker | null {
  try {
    return new Worker(new URL('./readWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    // A window that refuses workers reads on the page's thread, only more slowly.
    return null;
  }
}

function inWorker(
  worker: Worker,
  { readId, largestFile, tooLarge }: ResultOf<'startArchiveRead'>,
  files: ArchiveSource[],
  finished: (index: number, files: number, lines: string[]) => void,
): Promise<boolean> {
  return new Promise((resolve, reject) => {
    let heard = false;
    const stop = (failure?: Error) => {
      worker.terminate();
      if (failure) reject(failure);
      else resolve(true);
    };
    worker.onmessage = (event: MessageEvent<WorkerReport>) => {
      heard = true;
      const report = event.data;
      if (report.kind === 'failed') stop(new RpcError(report.code, report.message));
      else if (report.kind === 'done') stop();
      else finished(report.index, report.files, report.errors);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      // A worker that never started leaves the reading to the page; the core takes a batch
      // sent again in place of the first.
      if (!heard) resolve(false);
      else reject(new Error(event.message || 'the files could not be sent'));
    };
    const send = (message: WorkerMessage) => worker.postMessage(message);
    send({
      kind: 'start',
      headers: rpcHeaders(),
      readId,
      inFlight: IN_FLIGHT,
      blobBodies: sendsBlobBodies(),
      largestFile,
      tooLarge,
    });
    void (async () => {
      for (let start = 0; start < files.length; start += FILES_PER_MESSAGE) {
        if (start > 0) await new Promise((next) => setTimeout(next, 0));
        const slice = files.slice(start, start + FILES_PER_MESSAGE);
        send({ kind: 'files', files: slice.map((f) => ({ file: f.file!, name: f.name, path: f.path })) });
      }
      send({ kind: 'end' });
    })();
  });
}
