// Shapes of the records the frame reads over the bridge. Answers are checked here once, so
// the screens can trust the fields they use.

export interface Workspace {
  id: string;
  name: string;
  kind: 'practice' | 'sample';
  accountId?: string;
  email?: string;
  createdAt: string;
}

export interface Patient {
  id: string;
  name: string;
  dob?: string;
  [field: string]: unknown;
}

export interface Visit {
  id: string;
  patientId: string;
  visitNumber: number;
  date: string;
  status?: string;
  [field: string]: unknown;
}

export interface Template {
  [field: string]: unknown;
}

export interface TemplateEntry {
  id: string;
  template: Template;
  samples?: unknown[];
  [field: string]: unknown;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function text(value: unknown): value is string {
  return typeof value === 'string';
}

export function asWorkspaces(value: unknown): Workspace[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (w): w is Workspace =>
      isObject(w) && text(w.id) && text(w.name) && (w.kind === 'practice' || w.kind === 'sample'),
  );
}

export function asWorkspace(value: unknown): Workspace | null {
  return asWorkspaces([value])[0] ?? null;
}

export function asPatients(value: unknown): Patient[] {
  if (!Array.isArray(value)) return [];
  return value.filter((p): p is Patient => isObject(p) && text(p.id) && text(p.name));
}

export function asVisits(value: unknown): Visit[] {
  if (!Array.isArray(value)) return [];
  return value.filter((v): v is Visit => isObject(v) && text(v.id) && text(v.patientId));
}

export function asTemplateEntries(value: unknown): TemplateEntry[] {
  if (!Array.isArray(value)) return [];
  return value.filter((t): t is TemplateEntry => isObject(t) && text(t.id) && isObject(t.template));
}

/** "w_" and friends followed by 16 characters of 0–9 a–z drawn from 10 secure random bytes. */
export function newId(prefix: string): string {
  const digits = '0123456789abcdefghijklmnopqrstuvwxyz';
  const bytes = new Uint8Array(10);
  crypto.getRandomValues(bytes);
  let body = '';
  for (const b of bytes) body += digits[Math.floor(b / 36)] + digits[b % 36];
  return prefix + body.slice(0, 16);
}

export function nowTimestamp(): string {
  return new Date().toISOString();
}

export function todayDate(): string {
  return new Date().toISOString().slice(0, 10);
}
