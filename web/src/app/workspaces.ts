// Opening and creating workspaces: the steps the welcome screen and a sign-in link share. The
// core makes every workspace record; the page only says which one to open.
import type { DamagedRecord, Workspace } from './records';
import { call } from './rpc';

/** Every workspace whose record can be read; damagedWorkspaces names the others. */
export function listWorkspaces(): Promise<Workspace[]> {
  return call('listWorkspaces');
}

export function damagedWorkspaces(): Promise<DamagedRecord[]> {
  return call('damagedWorkspaces');
}

export async function readCurrentPref(): Promise<string | null> {
  const value = await call('getPref', { key: 'current' });
  return typeof value === 'string' ? value : null;
}

export async function setCurrent(id: string): Promise<void> {
  await call('setPref', { key: 'current', value: id });
}

/**
 * Opens the practice workspace of an account, which the core creates on the account's first
 * sign-in; two sign-ins of one account, even at once, open the same workspace.
 */
export async function enterPracticeWorkspace(accountId: string, email: string): Promise<string> {
  const opened = await call('openAccountWorkspace', { accountId, email });
  return opened.workspace.id;
}

/**
 * Creates a practice workspace kept on this computer only, with no account, naming the clinician
 * whose actions its record of actions holds.
 */
export async function createLocalPracticeWorkspace(name: string, clinician: string): Promise<string> {
  const opened = await call('createLocalPracticeWorkspace', clinician ? { name, clinician } : { name });
  return opened.workspace.id;
}

/**
 * Joins the practice's shared records: the workspace the PostgreSQL database holds, or a new
 * one set up there when it holds none.
 */
export async function joinSharedWorkspace(name: string, postgres: string): Promise<string> {
  const opened = await call('connectSharedWorkspace', { name, postgres });
  return opened.workspace.id;
}

/**
 * Opens the synthetic-records workspace. The core creates it with its one patient in one
 * step, so two quick clicks cannot make two workspaces or a second patient.
 */
export async function openSyntheticWorkspace(): Promise<string> {
  const opened = await call('openSyntheticWorkspace');
  return opened.workspace.id;
}

export function workspaceLabel(ws: Workspace): string {
  if (ws.kind === 'sample') return 'Synthetic records workspace';
  if (ws.postgres) return ws.name + ' · shared records';
  return ws.email ? ws.name + ' · ' + ws.email : ws.name;
}
