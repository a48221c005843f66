// What the today screen, the patient screen and the rail say about visits.
import type { VisitSummary } from '../app/contract.gen';

export const STATUS_LABELS: Record<VisitSummary['status'], string> = {
  draft: 'Open',
  finalized: 'Finalized',
  imported: 'Imported',
};

/** The rail's count beside "Today": "2 notes · 1 open", "1 note", " · 2 open". */
export function todayCountText(visits: VisitSummary[], today: string): string {
  const written = visits.filter((v) => v.date === today && v.source === 'dictated').length;
  const open = visits.filter((v) => v.status === 'draft').length;
  let text = written ? written + ' note' + (written === 1 ? '' : 's') : '';
  // The separator stays even without the first part, as in " · 2 open".
  if (open) text += ' · ' + open + ' open';
  return text;
}

/** Newest date first; on one date, the higher visit number first. */
export function newestFirst(a: VisitSummary, b: VisitSummary): number {
  if (a.date !== b.date) return a.date < b.date ? 1 : -1;
  return b.visitNumber - a.visitNumber;
}

/** A file as the lists name it: without any folder part. */
export function fileName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}
