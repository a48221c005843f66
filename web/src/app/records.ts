// The records the screens read, as the bridge contract states them (host/rpc/contract.json).
export type {
  AuditEntry,
  Change,
  DamagedRecord,
  Measure,
  MeasureSeries,
  NoteSection,
  Patient,
  Plan,
  Template,
  Visit,
  Workspace,
} from './contract.gen';
