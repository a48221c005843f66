import { createContext, useContext } from 'react';
import type { TemplateSample } from './contract.gen';
import type { Patient, Template, Visit, Workspace } from './records';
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
  patients: Patient[];
  visits: Visit[];
  template: Template;
  learned: boolean;
  samples: TemplateSample[];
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
