// The feedback lines of the note screen, each at its place under the controls that caused it.
import type { Place } from './tasks';

export type Placed = { place: Place; text: string };

/** What each part of the note screen needs of the lines: read one place, write and act. */
export interface NoteLines {
  at(place: Place): { busy: string | null; info: string | null; error: string | null };
  setInfo(line: Placed | null): void;
  setError(line: Placed | null): void;
  /** Runs `action`; its failure becomes the error line at `place`, opened by `what`. */
  act(place: Place, what: string, action: () => Promise<void>): Promise<void>;
}
