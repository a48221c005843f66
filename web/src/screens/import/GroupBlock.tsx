// One patient found in an archive: what was found, what was merged, and where it goes.
import { memo, useState } from 'react';
import type { ImportGroup, ListedPatient } from '../../app/contract.gen';
import { fileName } from '../visits';

// Past this many patients, a selector lists them all only once it is used: hundreds of groups
// times thousands of patients would otherwise be millions of options nobody opens.
const LIST_ALL_UP_TO = 200;

const plural = (n: number, word: string) => `${n.toLocaleString('en-US')} ${word}${n === 1 ? '' : 's'}`;

/** The earliest and latest date of service among the group's dated notes, or null when none has one. */
export function dateSpan(group: ImportGroup): [string, string] | null {
  const dates = group.notes.flatMap((n) => (n.date ? [n.date] : [])).sort();
  return dates.length ? [dates[0], dates[dates.length - 1]] : null;
}

interface Props {
  group: ImportGroup;
  patients: ListedPatient[];
  /** The date of birth and the span of dates of service as the format in use writes them; absent until the core has written them. */
  dobText?: string;
  fromText?: string;
  toText?: string;
  choice: string;
  result: number | undefined;
  confirmDisabled: boolean;
  onChoose(key: string, choice: string): void;
  onConfirm(group: ImportGroup): void;
}

// Memoised: dates arrive a few at a time, and only the blocks they belong to need drawing again.
export const GroupBlock = memo(function GroupBlock(props: Props) {
  const { group, patients, dobText, fromText, toText, choice, result, confirmDisabled, onChoose, onConfirm } = props;
  const values = group.notes.reduce((sum, n) => sum + n.measures.length, 0);
  let summary = plural(group.notes.length, 'note');
  if (fromText && toText) summary += `, ${fromText} to ${toText}`;
  summary += ` · ${values.toLocaleString('en-US')} values`;
  if (group.duplicates.length) summary += ` · ${plural(group.duplicates.length, 'duplicate')} merged`;
  if (group.undated.length) summary += ` · ${group.undated.length} without a date (filed as today — check them)`;
  const selectId = `imp-choice-${group.key}`;
  const [used, setUsed] = useState(false);
  const listed =
    used || patients.length <= LIST_ALL_UP_TO ? patients : patients.filter((p) => p.id === group.matchId || p.id === choice);

  return (
    <div className="imp-group">
      <h3>
        {group.name}
        {group.dob && dobText ? ` · born ${dobText}` : ''}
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
            <select
              id={selectId}
              value={choice}
              onChange={(e) => onChoose(group.key, e.target.value)}
              onFocus={() => setUsed(true)}
              onPointerDown={() => setUsed(true)}
            >
              <option value="new">A new patient: {group.name}</option>
              {listed.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.id === group.matchId && group.matchReason ? `${p.name} — ${group.matchReason}` : p.name}
                </option>
              ))}
              <option value="skip">Do not import</option>
            </select>
          </label>
          <button type="button" className="btn btn--primary" disabled={confirmDisabled} onClick={() => onConfirm(group)}>
            Confirm
          </button>
        </div>
      )}
    </div>
  );
});
