import { createContext, useContext } from 'react';
import type { Patient, Template, Visit, Workspace } from './records';

export type Route =
  | { view: 'today' }
  | { view: 'patient'; patientId: string }
  | { view: 'note'; visitId: string }
  | { view: 'format' }
  | { view: 'import' }
  | { view: 'help' };

/** A workspace's store on the other side of the bridge: operations name it by its id. */
export interface WorkspaceStore {
  wsId: string;
  all<T = unknown>(store: 'patients' | 'visits' | 'templates' | 'audit' | 'files'): Promise<T[]>;
  call<T = unknown>(method: string, params?: Record<string, unknown>): Promise<T>;
}

export interface ScreenContext {
  ws: Workspace;
  store: WorkspaceStore;
  actor: string;
  patients: Patient[];
  visits: Visit[];
  template: Template;
  learned: boolean;
  samples: unknown[];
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
