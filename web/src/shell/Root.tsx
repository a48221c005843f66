// The application root: which workspace is open, the welcome screen otherwise, and the
// sign-in link that may arrive in the page address.
import { useCallback, useRef, useState } from 'react';
import { redeemSignInLink } from '../capture/service';
import { Welcome } from '../screens/Welcome';
import { Frame } from './Frame';
import type { DamagedRecord, Workspace } from '../app/records';
import { takeStartupLoad } from './startup';
import { RpcError } from '../app/rpc';
import { useLoad } from '../app/hooks';
import {
  createLocalPracticeWorkspace,
  joinSharedWorkspace,
  enterPracticeWorkspace,
  listWorkspaces,
  openSyntheticWorkspace,
  setCurrent,
} from '../app/workspaces';

// `quillon serve` refuses every call without the access key its printed address carries.
const MISSING_KEY = 'This address is missing its access key. Open the address that quillon serve printed.';

export function Root() {
  const [workspaces, setWorkspaces] = useState<Workspace[] | null>(null);
  const [currentId, setCurrentId] = useState<string | null>(null);
  const [linkError, setLinkError] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [damaged, setDamaged] = useState<DamagedRecord[]>([]);
  // A redeemed link opens its workspace even when the start-up load finishes after it.
  const linkWorkspace = useRef<string | null>(null);

  const reloadList = useCallback(async () => {
    setWorkspaces(await listWorkspaces());
  }, []);

  useLoad(
    takeStartupLoad,
    [],
    ({ list, pref, damaged }) => {
      // A link redeemed meanwhile has already set a list that holds its workspace; this
      // one may have been read before that workspace existed.
      if (linkWorkspace.current) return;
      setCurrentId((current) => {
        if (current) return current;
        return list.find((w) => w.id === pref)?.id ?? null;
      });
      setWorkspaces(list);
      setDamaged(damaged);
    },
    (error) => {
      console.error('the workspace list could not be read', error);
      setLoadError(
        error instanceof RpcError && error.code === 'permission-denied'
          ? MISSING_KEY
          : 'Quillon could not read its records on this computer.',
      );
      setWorkspaces([]);
    },
  );

  // A sign-in link in the address is redeemed once, and leaves the address.
  useLoad(
    new URL(window.location.href).searchParams.has('t')
      ? async () => {
          const address = window.location.href;
          let result;
          try {
            result = await redeemSignInLink(address);
          } catch {
            result = { ok: false as const, reason: '' };
          }
          window.history.replaceState(window.history.state, '', '/');
          return result;
        }
      : null,
    [],
    async (result) => {
      if (!result.ok) {
        setLinkError(result.reason || 'That link did not work.');
        return;
      }
      try {
        const id = await enterPracticeWorkspace(result.accountId, result.email ?? '');
        linkWorkspace.current = id;
        setCurrentId(id);
        setWorkspaces(await listWorkspaces());
      } catch (error) {
        console.error('the practice workspace could not be opened', error);
        setLinkError('We could not open that workspace.');
      }
    },
  );

  const openListed = useCallback(async (id: string) => {
    await setCurrent(id);
    setCurrentId(id);
  }, []);

  const openSynthetic = useCallback(async () => {
    const id = await openSyntheticWorkspace();
    setCurrentId(id);
    await reloadList();
  }, [reloadList]);

  const openPractice = useCallback(
    async (accountId: string, email: string) => {
      const id = await enterPracticeWorkspace(accountId, email);
      setCurrentId(id);
      await reloadList();
    },
    [reloadList],
  );

  const createLocal = useCallback(
    async (name: string, clinician: string) => {
      const id = await createLocalPracticeWorkspace(name, clinician);
      setCurrentId(id);
      await reloadList();
    },
    [reloadList],
  );

  const joinShared = useCallback(
    async (name: string, postgres: string) => {
      const id = await joinSharedWorkspace(name, postgres);
      setCurrentId(id);
      await reloadList();
    },
    [reloadList],
  );

  const leave = useCallback(async () => {
    linkWorkspace.current = null;
    await setCurrent('');
    setCurrentId(null);
    await reloadList();
  }, [reloadList]);

  if (!workspaces) return null;
  const current = workspaces.find((w) => w.id === currentId);
  if (current) return <Frame key={current.id} ws={current} onLeave={leave} />;
  return (
    <Welcome
      workspaces={workspaces}
      damaged={damaged}
      linkError={linkError ?? loadError}
      onOpenListed={openListed}
      onOpenSynthetic={openSynthetic}
      onOpenPractice={openPractice}
      onCreateLocal={createLocal}
      onJoinShared={joinShared}
    />
  );
}
