// One patient found in an archive: what was found, what was merged, and where it goes.
import type { ImportGroup, ListedPatient } from '../../app/contract.gen';
import { fileName } from '../visits';

const plural = (n: number, word: string) => `${n.toLocaleString('en-US')} ${word}${n === 1 ? '' : 's'}`;

/** The earliest and latest date of service among the group's dated notes, or null when none has one. */
export function dateSpan(group: ImportGroup): [string, string] | null {
  const dates = group.notes.flatMap((n) => (n.date ? [n.date] : [])).sort();
  return dates.length ? [dates[0], dates[dates.length - 1]] : null;
}

interface Props {
  group: ImportGroup;
  patients: ListedPatient[];
  /** Dates as the format in use writes them, by "YYYY-MM-DD". */
  dateText: (date: string) => string;
  choice: string;
  result: number | undefined;
  confirmDisabled: boolean;
  onChoose(choice: string): void;
  onConfirm(): void;
}

export function GroupBlock({ group, patients, dateText, choice, result, confirmDisabled, onChoose, onConfirm }: Props) {
  const span = dateSpan(group);
  const values = group.notes.reduce((sum, n) => sum + n.measures.length, 0);
  let summary = plural(group.notes.length, 'note');
  if (span) summary += `, ${dateText(span[0])} to ${dateText(span[1])}`;
  summary += ` · ${values.toLocaleString('en-US')} values`;
  if (group.duplicates.length) summary += ` · ${plural(group.duplicates.length, 'duplicate')} merged`;
  if (group.undated.length) summary += ` · ${group.undated.length} without a date (filed as today — check them)`;
  const selectId = `imp-choice-${group.key}`;

  return (
    <div className="imp-group">
      <h3>
        {group.name}
        {group.dob ? ` · born ${dateText(group.dob)}` : ''}
      </h3>
      <p className="muted">{summary}</p>
      {group.duplicates.length > 0 && (
        <p className="small muted">
          {group.duplicates.map((d) => `${fileName(d.file)} is the same visit as ${fileName(d.of)}`).join('; ')}
        </p>
      )}
      {result !== undefined ? (
        <p className="small ok">{result > 0 ? `${result} visits added.` : 'Skipped.'}</p>
      ) : (
        <div className="imp-choice">
          <label className="field" htmlFor={selectId}>
            <span>File these notes under</span>
            <select id={selectId} value={choice} onChange={(e) => onChoose(e.target.value)}>
              <option value="new">A new patient: {group.name}</option>
              {patients.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.id === group.matchId && group.matchReason ? `${p.name} — ${group.matchReason}` : p.name}
                </option>
              ))}
              <option value="skip">Do not import</option>
            </select>
          </label>
          <button type="button" className="btn btn--primary" disabled={confirmDisabled} onClick={onConfirm}>
            Confirm
          </button>
        </div>
      )}
    </div>
  );
}
