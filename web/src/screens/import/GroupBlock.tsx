// One patient found in an archive: what was found, what was merged, what needs the clinician's
// word, and where it goes.
import { memo, useState } from 'react';
import type { ImportGroup, ListedPatient } from '../../app/contract.gen';
import { fileName } from '../visits';

// Past this many patients, a selector lists them all only once it is used: hundreds of groups
// times thousands of patients would otherwise be millions of options nobody opens.
const LIST_ALL_UP_TO = 200;
// A group's files are listed in full up to this many; a longer list opens on request.
const FILES_SHOWN = 8;

const plural = (n: number, word: string) => `${n.toLocaleString('en-US')} ${word}${n === 1 ? '' : 's'}`;

/** The earliest and latest date of service among the group's dated notes, or null when none has one. */
export function dateSpan(group: ImportGroup): [string, string] | null {
  const dates = group.notes.flatMap((n) => (n.date ? [n.date] : [])).sort();
  return dates.length ? [dates[0], dates[dates.length - 1]] : null;
}

/** Which notes of a possible repeat to bring in: both, only the earlier (`of`), or only the later (`file`). */
export type KeepChoice = 'both' | 'of' | 'file';

/** The files the clinician chose to leave out, from their answer to each possible repeat. */
export function leftOut(group: ImportGroup, keep: Record<number, KeepChoice> | undefined): string[] {
  return (group.possibleRepeats ?? []).flatMap((pair, i) => {
    const choice = keep?.[i] ?? 'both';
    return choice === 'of' ? [pair.file] : choice === 'file' ? [pair.of] : [];
  });
}

interface Props {
  group: ImportGroup;
  patients: ListedPatient[];
  /** Dates as the format in use writes them, by "YYYY-MM-DD"; a date is absent until the core has written it. */
  dates: Map<string, string>;
  choice: string;
  keep: Record<number, KeepChoice> | undefined;
  result: number | undefined;
  confirmDisabled: boolean;
  onChoose(key: string, choice: string): void;
  onKeep(key: string, pair: number, keep: KeepChoice): void;
  onConfirm(group: ImportGroup): void;
}

// Memoised: only the blocks whose own data changed are drawn again.
export const GroupBlock = memo(function GroupBlock(props: Props) {
  const { group, patients, dates, choice, keep, result, confirmDisabled, onChoose, onKeep, onConfirm } = props;
  const values = group.notes.reduce((sum, n) => sum + n.measures.length, 0);
  const span = dateSpan(group);
  const fromText = span ? dates.get(span[0]) : undefined;
  const toText = span ? dates.get(span[1]) : undefined;
  let summary = plural(group.notes.length, 'note');
  if (fromText && toText) summary += span![0] === span![1] ? `, ${fromText}` : `, ${fromText} to ${toText}`;
  summary += ` · ${plural(values, 'value')}`;
  if (group.duplicates.length) summary += ` · ${plural(group.duplicates.length, 'duplicate')} merged`;
  if (group.undated.length) summary += ` · ${group.undated.length} without a date (filed as today — check them)`;
  const selectId = `imp-choice-${group.key}`;
  const [used, setUsed] = useState(false);
  const [allFiles, setAllFiles] = useState(false);
  const sameName = group.sameName ?? [];
  const repeats = group.possibleRepeats ?? [];
  const asked = sameName.length > 0;
  const listed =
    used || patients.length <= LIST_ALL_UP_TO ? patients : patients.filter((p) => p.id === group.matchId || p.id === choice);
  const born = (dob: string | null | undefined) => (dob ? `born ${dates.get(dob) ?? dob}` : 'no date of birth');
  const files = allFiles ? group.notes : group.notes.slice(0, FILES_SHOWN);
  const dob = group.dob ? dates.get(group.dob) : undefined;

  return (
    <div className="imp-group">
      <h3>
        {group.name}
        {group.dob && dob ? ` · born ${dob}` : ''}
        {asked ? ' · no date of birth in these notes' : ''}
      </h3>
      <p className="muted">{summary}</p>
      {group.notes.length > 0 && (
        <ul className="imp-files small" aria-label={`Files of ${group.name}`}>
          {files.map((note) => (
            <li key={note.file}>
              <span className="imp-file">{fileName(note.file)}</span>
              <span className="muted num"> · {note.date ? (dates.get(note.date) ?? '') : 'no date'}</span>
            </li>
          ))}
          {group.notes.length > files.length && (
            <li>
              <button type="button" className="linkish" onClick={() => setAllFiles(true)}>
                Show all {plural(group.notes.length, 'file')}
              </button>
            </li>
          )}
        </ul>
      )}
      {group.duplicates.length > 0 && (
        <p className="small muted">
          {group.duplicates.map((d) => `${fileName(d.file)} is the same visit as ${fileName(d.of)}`).join('; ')}
        </p>
      )}
      {asked && result === undefined && (
        <p className="imp-ask small">
          {sameName.length} patients are named {group.name}:{' '}
          {sameName.map((p) => `${born(p.dob)} (${p.patientId ? 'already in Quillon' : 'in this archive'})`).join(', ')}. Choose
          which one these notes are for.
          {sameName.some((p) => !p.patientId) ? ' A patient found in this archive is listed once their own notes are brought in.' : ''}
        </p>
      )}
      {result === undefined &&
        repeats.map((pair, i) => {
          const name = `imp-keep-${group.key}-${i}`;
          const date = group.notes.find((n) => n.file === pair.file)?.date;
          const current = keep?.[i] ?? 'both';
          const options: [KeepChoice, string][] = [
            ['both', 'Keep both'],
            ['of', `Keep only ${fileName(pair.of)}`],
            ['file', `Keep only ${fileName(pair.file)}`],
          ];
          return (
            <fieldset key={i} className="imp-repeat small">
              <legend>
                {fileName(pair.of)} and {fileName(pair.file)}
                {date && dates.get(date) ? ` (both ${dates.get(date)})` : ''}: possibly the same visit, in different words
              </legend>
              {options.map(([value, label]) => (
                <label key={value}>
                  <input
                    type="radio"
                    name={name}
                    value={value}
                    checked={current === value}
                    onChange={() => onKeep(group.key, i, value)}
                  />{' '}
                  {label}
                </label>
              ))}
            </fieldset>
          );
        })}
      {result !== undefined ? (
        <p className="small ok">{result > 0 ? `${plural(result, 'visit')} added.` : 'Skipped.'}</p>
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
              {choice === '' && (
                <option value="" disabled>
                  Choose a patient…
                </option>
              )}
              <option value="new">A new patient: {group.name}</option>
              {listed.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.id === group.matchId && group.matchReason
                    ? `${p.name} — ${group.matchReason}`
                    : asked
                      ? `${p.name}, ${p.dobText ? `born ${p.dobText}` : 'no date of birth'}`
                      : p.name}
                </option>
              ))}
              <option value="skip">Do not import</option>
            </select>
          </label>
          <button
            type="button"
            className="btn btn--primary"
            disabled={confirmDisabled || choice === ''}
            onClick={() => onConfirm(group)}
          >
            Confirm
          </button>
        </div>
      )}
    </div>
  );
});
