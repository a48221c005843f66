// How an archive is cut into requests: a few dozen files or a few megabytes at a time, so
// no single request holds the page or the core's memory hostage.
export const BATCH_FILES = 50;
export const BATCH_BYTES = 20 * 1024 * 1024;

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
