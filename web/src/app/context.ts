import { createContext, useContext } from 'react';
import type { ListedPatient, TemplateSample, VisitSummary } from './contract.gen';
import type { DamagedRecord, Template, Workspace } from './records';
import type { ResultOf, WorkspaceMethod, WorkspaceParamsOf } from './rpc';

export type Route =
  | { view: 'today' }
  | { view: 'patient'; patientId: string }
  | { view: 'note'; visitId: string }
  | { view: 'format' }
  | { view: 'import' }
  | { view: 'help' };

/** A workspace's store on the other side of the bridge: its operations take the id for you. */
export interface WorkspaceStore {
  wsId: string;
  call<M extends WorkspaceMethod>(method: M, params: WorkspaceParamsOf<M>): Promise<ResultOf<M>>;
}

export interface ScreenContext {
  ws: Workspace;
  store: WorkspaceStore;
  actor: string;
  /** Sorted by name in the reader's locale; `dobText` is the birth date in the format in use. */
  patients: ListedPatient[];
  /** A summary of every visit; the note itself is read when its screen opens. */
  visits: VisitSummary[];
  template: Template;
  learned: boolean;
  samples: TemplateSample[];
  /** Today's date on this computer's calendar, "YYYY-MM-DD", as the core reckons it. */
  today: string;
  /** Records that cannot be read, left out of the lists above; the frame names them. */
  damaged: DamagedRecord[];
  /** Whether the rail's new-patient form is open; the today screen can open it. */
  newPatientOpen: boolean;
  setNewPatientOpen(open: boolean): void;
  route: Route;
  go(route: Route): void;
  reload(): Promise<void>;
  synthetic: boolean;
}

export const ScreenContextValue = createContext<ScreenContext | null>(null);

export function useScreen(): ScreenContext {
  const ctx = useContext(ScreenContextValue);
  if (!ctx) throw new Error('useScreen outside the workspace frame');
  return ctx;
}
