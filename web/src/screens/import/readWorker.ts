// Sends picked files to the core batch by batch, off the page's thread. Encoding a thousand
// files as Base64 and handing tens of megabytes to fetch costs seconds of the thread that
// draws the page; here it costs the page nothing, and only each batch's error lines come back.
import { BatchCutter } from './batches';
import { fileBase64 } from './fileBytes';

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
  | { kind: 'start'; headers: Record<string, string>; readId: string; inFlight: number }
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

class Refused extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

async function sendBatch(job: Job, batch: WorkerFile[], index: number): Promise<string[]> {
  const errors: string[] = [];
  // The request is assembled in pieces: Base64 needs no escaping in JSON, so the files'
  // bytes are never copied into one large string.
  const parts: (string | Blob)[] = [
    `{"method":"readArchiveFiles","params":{"readId":${JSON.stringify(job.readId)},"batch":${index},"files":[`,
  ];
  let sent = 0;
  // The batch's files are asked of the disk all at once: one by one, each waited for the
  // browser's answer before the next was asked, and the core waited with them.
  const encoded = await Promise.all(batch.map(({ file }) => fileBase64(file).catch((failure: unknown) => failure)));
  for (const [i, { name, path }] of batch.entries()) {
    const bytes = encoded[i];
    if (typeof bytes !== 'string') {
      errors.push(`${path}: ${bytes instanceof Error ? bytes.message : String(bytes)}`);
      continue;
    }
    parts.push(`${sent ? ',' : ''}{"name":${JSON.stringify(name)},"path":${JSON.stringify(path)},"bytes":"`, bytes, '"}');
    sent++;
  }
  if (sent === 0) return errors;
  parts.push(']}}');
  let response: Response;
  try {
    response = await fetch('/rpc', { method: 'POST', headers: job.headers, body: new Blob(parts), cache: 'no-store' });
  } catch (failure) {
    throw new Refused('unreachable', `readArchiveFiles: the program did not answer (${String(failure)})`);
  }
  const body = (await response.json().catch(() => null)) as {
    result?: { errors: string[] };
    error?: { code?: string; message?: string };
  } | null;
  if (!response.ok || !body?.result) {
    throw new Refused(body?.error?.code ?? String(response.status), body?.error?.message ?? response.statusText);
  }
  return [...errors, ...body.result.errors];
}

interface Job {
  headers: Record<string, string>;
  readId: string;
  inFlight: number;
}

let job: Job | null = null;
const cutter = new BatchCutter<WorkerFile & { size: number }>();
// Batches cut so far and not yet taken by a lane; `ended` once every file has arrived.
const waiting: WorkerFile[][] = [];
let cut = 0;
let ended = false;
let lanes = 0;
let failed = false;

function failWith(failure: unknown) {
  if (failed) return;
  failed = true;
  const code = failure instanceof Refused ? failure.code : 'failed';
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
    job = { headers: message.headers, readId: message.readId, inFlight: message.inFlight };
    return;
  }
  if (!job || failed) return;
  const closed = (batch: WorkerFile[] | null) => {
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
