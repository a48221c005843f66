// The root's first reads, begun by the entry script while the interface code is still on its
// way: the bridge answers during that download instead of after it, and nothing is drawn
// until both answers are in.
import type { DamagedRecord, Workspace } from '../app/records';
import { damagedWorkspaces, listWorkspaces, readCurrentPref } from '../app/workspaces';

export interface StartupLoad {
  list: Workspace[];
  pref: string | null;
  /** Workspace records that cannot be read, left out of `list`. */
  damaged: DamagedRecord[];
}

let early: Promise<StartupLoad> | null = null;

function load(): Promise<StartupLoad> {
  // A preference that cannot be read opens no workspace rather than none of them.
  const pref = readCurrentPref().catch((error) => {
    console.error('the preference "current" could not be read', error);
    return null;
  });
  return Promise.all([listWorkspaces(), pref, damagedWorkspaces()]).then(([list, pref, damaged]) => ({
    list,
    pref,
    damaged,
  }));
}

/** Sends the workspace list and the preference "current" requests now, side by side. */
export function beginStartupLoad(): void {
  if (early) return;
  early = load();
  // The root takes the outcome later; a failure is reported there, not as an unhandled one.
  early.catch(() => {});
}

/**
 * The early answers for the first caller; later callers read afresh, so a list read before
 * the page changed anything is never handed out twice.
 */
export function takeStartupLoad(): Promise<StartupLoad> {
  const pending = early ?? load();
  early = null;
  return pending;
}
