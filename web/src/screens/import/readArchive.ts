// Reading an archive in batches: a clinic moving in brings thousands of files, and one request
// of several hundred megabytes would hold the page (and the core's memory) hostage. Each batch
// is read by the core's threaded batch reader; a few are in flight at once so encoding the next
// one overlaps the core's work on the last.
import type { ParsedNote } from '../../app/contract.gen';
import { call } from '../../app/rpc';
import { fileBase64 } from './fileBytes';

/** A file to read: picked from disk, or one of the program's own samples, already encoded. */
export interface ArchiveSource {
  name: string;
  /** Its place in the chosen folder, shown in lists; the name when picked alone. */
  path: string;
  size: number;
  bytes(): Promise<string>;
}

export const NOTE_FILE = /\.(pdf|docx|txt|text|md)$/i;

export const BATCH_FILES = 50;
export const BATCH_BYTES = 20 * 1024 * 1024;
const IN_FLIGHT = 3;

export function pickedSources(files: File[]): ArchiveSource[] {
  return files.map((file) => ({
    name: file.name,
    path: file.webkitRelativePath || file.name,
    size: file.size,
    bytes: () => fileBase64(file),
  }));
}

/** Consecutive batches of at most BATCH_FILES files and about BATCH_BYTES bytes (one file may exceed it alone). */
export function batches<T extends { size: number }>(files: T[]): T[][] {
  const out: T[][] = [];
  let current: T[] = [];
  let bytes = 0;
  for (const file of files) {
    if (current.length > 0 && (current.length >= BATCH_FILES || bytes + file.size > BATCH_BYTES)) {
      out.push(current);
      current = [];
      bytes = 0;
    }
    current.push(file);
    bytes += file.size;
  }
  if (current.length > 0) out.push(current);
  return out;
}

export interface ReadOutcome {
  parsed: ParsedNote[];
  errors: string[];
}

/**
 * Reads every file, reporting after each batch how many are done. Notes and errors come back in
 * the order of the files, whatever order the batches finish in. A file the browser cannot read
 * becomes an error line of its own; a failed request rejects.
 */
export async function readArchive(files: ArchiveSource[], progress: (done: number) => void): Promise<ReadOutcome> {
  const groups = batches(files);
  const results: ReadOutcome[] = new Array(groups.length);
  let next = 0;
  let done = 0;

  async function worker() {
    while (next < groups.length) {
      const index = next++;
      const batch = groups[index];
      const errors: string[] = [];
      const encoded: { name: string; path: string; bytes: string }[] = [];
      for (const file of batch) {
        try {
          encoded.push({ name: file.name, path: file.path, bytes: await file.bytes() });
        } catch (failure) {
          errors.push(`${file.path}: ${failure instanceof Error ? failure.message : String(failure)}`);
        }
      }
      const answer = encoded.length ? await call('readArchiveFiles', { files: encoded }) : { parsed: [], errors: [] };
      results[index] = { parsed: answer.parsed, errors: [...errors, ...answer.errors] };
      done += batch.length;
      progress(done);
    }
  }

  await Promise.all(Array.from({ length: Math.min(IN_FLIGHT, groups.length) }, worker));
  return {
    parsed: results.flatMap((r) => r.parsed),
    errors: results.flatMap((r) => r.errors),
  };
}
