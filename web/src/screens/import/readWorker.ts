// Sends picked files to the core batch by batch, off the page's thread, each batch one request
// with the files attached as they are on disk; only each batch's error lines come back.
import { RpcError, callWithParts } from '../../app/rpc';
import { BatchCutter, tooLargeLine } from './batches';

export interface WorkerFile {
  file: File;
  name: string;
  path: string;
}

/**
 * What the page sends: the read to fill, then the files a slice at a time (handing a worker
 * a thousand files in one message holds the page while they are copied), then the end.
 */
export type WorkerMessage =
  | {
      kind: 'start';
      headers: Record<string, string>;
      readId: string;
      inFlight: number;
      blobBodies: boolean;
      /** The most bytes the program reads of a note file, and what it says of a larger one. */
      largestFile: number;
      tooLarge: string;
    }
  | { kind: 'files'; files: WorkerFile[] }
  | { kind: 'end' };

export type WorkerReport =
  | { kind: 'batch'; index: number; files: number; errors: string[] }
  | { kind: 'done' }
  | { kind: 'failed'; code: string; message: string };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<WorkerMessage>) => void) | null;
  postMessage(report: WorkerReport): void;
};

async function sendBatch(job: Job, whole: SizedFile[], index: number): Promise<string[]> {
  // A file the program would refuse for its size is not sent: one stray disk image must not
  // make a request too large to take, and fail the whole read with it.
  const tooLarge = whole.flatMap((file) => tooLargeLine(file, job) ?? []);
  const batch = whole.filter((file) => tooLargeLine(file, job) === null);
  if (batch.length === 0) return tooLarge;
  return [...tooLarge, ...(await sendFiles(job, batch, index))];
}

async function sendFiles(job: Job, batch: SizedFile[], index: number): Promise<string[]> {
  // A file the browser cannot find any more says its size is nought, like an empty one; only
  // reading it tells them apart, and the upload below would send it as an empty note.
  if (job.blobBodies && batch.every((file) => file.size > 0)) {
    // Straight from disk: the browser streams the files into the request itself, so no byte
    // is copied into this worker or encoded on either side.
    try {
      return await post(job, index, batch.map(({ name, path, file }) => ({ name, path, bytes: file })));
    } catch (failure) {
      if (!unsent(failure)) throw failure;
    }
  }
  // Read here first: in the desktop window, whose requests carry bytes only; for a batch with a
  // file of no bytes; and when a file moved, changed or locked since it was picked failed the
  // whole upload above. A file that cannot be read becomes an error line and the rest are sent.
  const errors: string[] = [];
  const read = await Promise.all(batch.map(({ file }) => file.arrayBuffer().catch((failure: unknown) => failure)));
  const parts: Part[] = [];
  for (const [i, { name, path }] of batch.entries()) {
    const bytes = read[i];
    if (bytes instanceof ArrayBuffer) parts.push({ name, path, bytes });
    else errors.push(`${path}: ${bytes instanceof Error ? bytes.message : String(bytes)}`);
  }
  if (parts.length === 0) return errors;
  return [...errors, ...(await post(job, index, parts))];
}

/** The browser could not send the request: the program is gone, or a file could not be read. */
function unsent(failure: unknown): boolean {
  return failure instanceof RpcError && failure.code === 'unreachable';
}

interface Part {
  name: string;
  path: string;
  /** A picked file, sent from disk; or bytes already read. */
  bytes: Blob | ArrayBuffer;
}

/** Sends the parts as one request: its JSON on the first line, then their bytes back to back. */
async function post(job: Job, index: number, parts: Part[]): Promise<string[]> {
  const files = parts.map(({ name, path }, attached) => ({ name, path, bytes: { attached } }));
  const answer = await callWithParts(
    'readArchiveFiles',
    { readId: job.readId, batch: index, files },
    parts.map((part) => part.bytes),
    job.headers,
  );
  return answer.errors;
}

type Job = Omit<Extract<WorkerMessage, { kind: 'start' }>, 'kind'>;

type SizedFile = WorkerFile & { size: number };

let job: Job | null = null;
const cutter = new BatchCutter<SizedFile>();
// Batches cut so far and not yet taken by a lane; `ended` once every file has arrived.
const waiting: SizedFile[][] = [];
let cut = 0;
let ended = false;
let lanes = 0;
let failed = false;

function failWith(failure: unknown) {
  if (failed) return;
  failed = true;
  const code = failure instanceof RpcError ? failure.code : 'failed';
  scope.postMessage({ kind: 'failed', code, message: failure instanceof Error ? failure.message : String(failure) });
}

async function lane(current: Job) {
  lanes++;
  try {
    while (!failed && waiting.length) {
      const index = cut - waiting.length;
      const batch = waiting.shift()!;
      const errors = await sendBatch(current, batch, index);
      if (!failed) scope.postMessage({ kind: 'batch', index, files: batch.length, errors });
    }
  } catch (failure) {
    failWith(failure);
  }
  lanes--;
  if (ended && lanes === 0 && !failed && waiting.length === 0) scope.postMessage({ kind: 'done' });
}

scope.onmessage = (event) => {
  const message = event.data;
  if (message.kind === 'start') {
    job = message;
    return;
  }
  if (!job || failed) return;
  const closed = (batch: SizedFile[] | null) => {
    if (!batch) return;
    waiting.push(batch);
    cut++;
  };
  if (message.kind === 'files') {
    // Cut here rather than on the page: a picked file's size is asked of the disk, file by file.
    for (const file of message.files) closed(cutter.add({ ...file, size: file.file.size }));
  } else {
    closed(cutter.flush());
    ended = true;
  }
  while (lanes < job.inFlight && waiting.length) void lane(job);
  if (ended && lanes === 0 && waiting.length === 0) scope.postMessage({ kind: 'done' });
};
