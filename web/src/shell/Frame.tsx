// The workspace frame: header bar, patient rail, document area, inspector and footer, and the
// one ScreenContext every screen draws from.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { getSignedInEmail } from '../capture/service';
import { saveDeliverable } from '../output/deliverables';
import { FormatScreen } from '../screens/Format';
import { Help } from '../screens/Help';
import { ImportScreen } from '../screens/Import';
import { PatientRail } from '../screens/PatientRail';
import { PatientScreen } from '../screens/PatientScreen';
import { NoteScreen } from '../screens/note/NoteScreen';
import { Placeholder } from '../screens/Placeholder';
import { Inspector } from '../screens/inspector/Inspector';
import { TodayScreen } from '../screens/Today';
import { Tour } from './Tour';
import { TOUR_STEPS, markSeen, resetSeen, seen } from './tour';
import { ClinicianName } from './ClinicianName';
import { useLoad } from '../app/hooks';
import { appConfig } from '../app/config';
import { ScreenContextValue, type Route, type ScreenContext, type WorkspaceStore } from '../app/context';
import type { Workspace } from '../app/records';
import { call, type ResultOf } from '../app/rpc';

interface Props {
  ws: Workspace;
  onLeave(): Promise<void>;
}

type Lists = ResultOf<'workspaceLists'>;

function storeFor(wsId: string): WorkspaceStore {
  return {
    wsId,
    // The spread adds the workspace id the method's contract asks for.
    call: (method, params) => call(method, { ...params, wsId } as never),
  };
}

// Names are listed in the reader's own language order.
const byName = new Intl.Collator(undefined).compare;

export function Frame({ ws: listed, onLeave }: Props) {
  const [clinician, setClinician] = useState(listed.clinician);
  const ws = useMemo(() => (clinician ? { ...listed, clinician } : listed), [listed, clinician]);
  const synthetic = ws.kind === 'sample';
  const store = useMemo(() => storeFor(ws.id), [ws.id]);
  const [lists, setLists] = useState<Lists | null>(null);
  const [route, setRoute] = useState<Route>({ view: 'today' });
  // Who the record of actions names: the workspace's clinician once named, else the account
  // that signed in, else plainly nobody known (never a made-up "signed-in" clinician).
  const [signedIn, setSignedIn] = useState(ws.email || '');
  const actor = synthetic ? 'Synthetic records workspace' : ws.clinician || signedIn || 'Clinician (name not set)';
  const [tourOpen, setTourOpen] = useState(() => !seen());
  const [newPatientOpen, setNewPatientOpen] = useState(false);
  // In a narrow window the patient rail is a drawer opened from the top bar.
  const [railOpen, setRailOpen] = useState(false);

  // The open drawer takes focus and gives it back to its button; Escape closes it.
  const railToggle = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!railOpen) return;
    document.querySelector<HTMLElement>('#patient-rail input, #patient-rail button')?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      setRailOpen(false);
      railToggle.current?.focus();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [railOpen]);

  // The tour belongs to the screen it started on: going elsewhere ends it, as Done would.
  const tourRoute = useRef(route);
  useEffect(() => {
    if (tourOpen && route !== tourRoute.current) {
      markSeen();
      setTourOpen(false);
    }
    tourRoute.current = route;
  }, [route, tourOpen]);

  const reload = useCallback(async () => {
    // The core decides which template is in use (the learned one, else the plain layout).
    const lists = await store.call('workspaceLists', {});
    setLists({ ...lists, patients: lists.patients.sort((a, b) => byName(a.name, b.name)) });
  }, [store]);

  useEffect(() => {
    reload().catch((error) => console.error('the workspace could not be read', error));
    // Entry only: later reloads are asked for by the screens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store]);

  useLoad(synthetic ? null : getSignedInEmail, [synthetic], (email) => {
    if (email) setSignedIn(email);
  });

  const ctx: ScreenContext | null = useMemo(
    () =>
      lists && {
        ws,
        store,
        actor,
        ...lists,
        route,
        go: (next: Route) => {
          setRailOpen(false);
          setRoute(next);
        },
        reload,
        synthetic,
        newPatientOpen,
        setNewPatientOpen,
      },
    [lists, ws, store, actor, route, reload, synthetic, newPatientOpen],
  );

  const exportRecords = useCallback(async () => {
    const exported = await store.call('exportWorkspace', {});
    const saved = await saveDeliverable([], exported.fileName, { text: exported.text }, 'application/json');
    return { saved, skipped: exported.skipped };
  }, [store]);

  if (!ctx) return null;

  return (
    <ScreenContextValue.Provider value={ctx}>
      <div className={'app' + (railOpen ? ' app--rail-open' : '')} data-actor={actor}>
        <a
          className="skip-link"
          href={route.view === 'note' ? '#the-note' : '#main'}
          onClick={(e) => {
            // Focus moves without touching the address, which the screens do not route by.
            e.preventDefault();
            const target = document.getElementById('the-note') ?? document.getElementById('main');
            target?.focus();
          }}
        >
          {route.view === 'note' ? 'Skip to the note' : 'Skip to the document'}
        </a>
        <header className="app__bar">
          <button
            type="button"
            ref={railToggle}
            className="btn btn--quiet app__rail-toggle"
            aria-expanded={railOpen}
            aria-controls="patient-rail"
            onClick={() => setRailOpen((open) => !open)}
          >
            Patients
          </button>
          <button
            type="button"
            className="brand"
            aria-label={appConfig.name + ' home'}
            onClick={() => setRoute({ view: 'today' })}
          >
            <img src="quillon-mark-transparent.svg" width={26} height={26} alt="" />
            <b>{appConfig.name}</b>
          </button>
          {synthetic ? <span className="tag">Synthetic records</span> : <span className="ws">{ws.name}</span>}
          <span className="app__spacer" />
          {!synthetic && <ClinicianName ws={ws} onChange={setClinician} />}
          <button type="button" className="btn btn--quiet" data-coach="help" onClick={() => setRoute({ view: 'help' })}>
            Help
          </button>
          <button type="button" className="btn btn--quiet" onClick={() => void onLeave()}>
            Workspaces
          </button>
        </header>
        {railOpen && <div className="app__scrim" aria-hidden="true" onClick={() => setRailOpen(false)} />}
        <nav
          className="app__rail"
          id="patient-rail"
          aria-label="Patients"
        >
          <PatientRail />
        </nav>
        <main className="app__doc" id="main" tabIndex={-1} data-coach="document">
          {ctx.damaged.length > 0 && (
            <div className="damaged" role="alert">
              <p className="err">
                {ctx.damaged.length === 1
                  ? 'One record of this workspace cannot be read, so it is left out.'
                  : ctx.damaged.length + ' records of this workspace cannot be read, so they are left out.'}{' '}
                Everything else is here as it was.
              </p>
              {ctx.damaged.map((row) => (
                <p key={row.store + row.id} className="muted">
                  {row.message}.
                </p>
              ))}
            </div>
          )}
          {route.view === 'help' ? (
            <Help
              onReplayTour={() => {
                resetSeen();
                tourRoute.current = route;
                setTourOpen(true);
              }}
              onExport={exportRecords}
            />
          ) : route.view === 'today' ? (
            <TodayScreen />
          ) : route.view === 'patient' ? (
            <PatientScreen patientId={route.patientId} />
          ) : route.view === 'format' ? (
            <FormatScreen />
          ) : route.view === 'import' ? (
            <ImportScreen />
          ) : route.view === 'note' ? (
            <NoteScreen visitId={route.visitId} />
          ) : (
            <Placeholder route={route} />
          )}
        </main>
        <aside className="app__inspector" aria-label="Values, plan and record of actions" data-coach="values">
          <Inspector />
        </aside>
        <footer className="app__foot">
          <span className="powered">Powered by Velmora</span>
        </footer>
      </div>
      {tourOpen && (
        <Tour
          steps={TOUR_STEPS}
          onDone={() => {
            markSeen();
            setTourOpen(false);
          }}
        />
      )}
    </ScreenContextValue.Provider>
  );
}
