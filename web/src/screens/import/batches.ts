// How an archive is cut into requests: a few dozen files or a few megabytes at a time, so
// no single request holds the page or the core's memory hostage.
export const BATCH_FILES = 50;
export const BATCH_BYTES = 20 * 1024 * 1024;

/** Cuts files into batches as they come: at most BATCH_FILES files and about BATCH_BYTES bytes (one file may exceed it alone). */
export class BatchCutter<T extends { size: number }> {
  private current: T[] = [];
  private bytes = 0;

  /** Adds a file; returns the batch it closed, if any. */
  add(file: T): T[] | null {
    let closed: T[] | null = null;
    if (this.current.length > 0 && (this.current.length >= BATCH_FILES || this.bytes + file.size > BATCH_BYTES)) {
      closed = this.flush();
    }
    this.current.push(file);
    this.bytes += file.size;
    return closed;
  }

  /** The batch being filled, if it holds any file, and a fresh one started. */
  flush(): T[] | null {
    const batch = this.current.length > 0 ? this.current : null;
    this.current = [];
    this.bytes = 0;
    return batch;
  }
}

/** Consecutive batches of the files, cut by BatchCutter. */
export function batches<T extends { size: number }>(files: T[]): T[][] {
  const cutter = new BatchCutter<T>();
  const out: T[][] = [];
  for (const file of files) {
    const closed = cutter.add(file);
    if (closed) out.push(closed);
  }
  const last = cutter.flush();
  if (last) out.push(last);
  return out;
}

/** What the program says of a file too large to be a note (startArchiveRead), or null when it may be sent. */
export function tooLargeLine(
  file: { path: string; size: number },
  limit: { largestFile: number; tooLarge: string },
): string | null {
  return file.size > limit.largestFile ? `${file.path}: ${limit.tooLarge}` : null;
}
