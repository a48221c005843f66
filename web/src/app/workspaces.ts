// Opening and creating workspaces: the steps the welcome screen and a sign-in link share.
import { rpc } from './rpc';
import { asWorkspace, asWorkspaces, newId, nowTimestamp, type Workspace } from './records';

export async function listWorkspaces(): Promise<Workspace[]> {
  return asWorkspaces(await rpc('listWorkspaces'));
}

export async function readCurrentPref(): Promise<string | null> {
  const value = await rpc('getPref', { key: 'current' });
  return typeof value === 'string' ? value : null;
}

export async function setCurrent(id: string): Promise<void> {
  await rpc('setPref', { key: 'current', value: id });
}

/** Opens the practice workspace of an account, creating it on the account's first sign-in. */
export async function enterPracticeWorkspace(accountId: string, email: string): Promise<string> {
  const list = await listWorkspaces();
  let ws = list.find((w) => w.accountId === accountId);
  if (!ws) {
    const created: Workspace = {
      id: newId('w_'),
      name: 'My practice',
      kind: 'practice',
      accountId,
      email,
      createdAt: nowTimestamp(),
    };
    ws = asWorkspace(await rpc('saveWorkspace', { workspace: created })) ?? created;
  }
  await setCurrent(ws.id);
  return ws.id;
}

/**
 * Opens the synthetic-records workspace. The core creates it with its one patient in one
 * step, so two quick clicks cannot make two workspaces or a second patient.
 */
export async function openSyntheticWorkspace(): Promise<string> {
  const answer = (await rpc('openSyntheticWorkspace')) as { workspace?: unknown };
  const ws = asWorkspace(answer?.workspace);
  if (!ws) throw new Error('openSyntheticWorkspace: no workspace in the answer');
  await setCurrent(ws.id);
  return ws.id;
}

export function workspaceLabel(ws: Workspace): string {
  if (ws.kind === 'sample') return 'Synthetic records workspace';
  return ws.email ? ws.name + ' · ' + ws.email : ws.name;
}
