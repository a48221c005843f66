// The import screen: bringing an archive of past notes in as imported visits, one patient at a
// time. Nothing of a grouping is stored; leaving the screen discards it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { appConfig } from '../app/config';
import { useScreen } from '../app/context';
import type { ImportGroup, ParsedNote } from '../app/contract.gen';
import { call } from '../app/rpc';
import { GroupBlock, leftOut, type KeepChoice } from './import/GroupBlock';
import { pickedSources, readArchive, readChosenFolder, windowChoosesFolders, type ArchiveSource } from './import/readArchive';
import { fileName } from './visits';
import { failureText } from '../app/failure';
import { hasNoteFileType, noteFileTypes, useNoteFileAccept } from '../app/noteFiles';
import './Import.css';

const NO_FILES = 'No PDF, Word or text files were found there.';

const count = (n: number) => n.toLocaleString('en-US');

interface Grouping {
  /** The read the groups are kept under in the program: a group is brought in by its key. */
  readId: string;
  groups: ImportGroup[];
  unmatched: ParsedNote[];
}

export function ImportScreen() {
  const ctx = useScreen();
  const [status, setStatus] = useState<string | null>(null);
  const [grouping, setGrouping] = useState<Grouping | null>(null);
  const [dates, setDates] = useState<Map<string, string>>(new Map());
  // Counts picks, so a slow answer to an earlier pick never overwrites a later one.
  const pickCount = useRef(0);
  const [messages, setMessages] = useState<string[]>([]);
  const [choices, setChoices] = useState<Record<string, string>>({});
  const [results, setResults] = useState<Record<string, number>>({});
  // Per group key, the answer to each of its possible repeats (by index); unanswered is "both".
  const [keeps, setKeeps] = useState<Record<string, Record<number, KeepChoice>>>({});
  const folderPicker = useRef<HTMLInputElement>(null);
  const filePicker = useRef<HTMLInputElement>(null);
  const noteTypes = useNoteFileAccept();

  async function readAndGroup(all: ArchiveSource[]) {
    let types: string[];
    try {
      types = await noteFileTypes();
    } catch (failure) {
      setMessages([failureText('The archive could not be read', failure)]);
      return;
    }
    const kept = all.filter((f) => hasNoteFileType(f.name, types));
    if (kept.length === 0) {
      setMessages([NO_FILES]);
      return;
    }
    await readThenGroup(
      kept.length,
      () => call('startArchiveRead'),
      (started, progress) => readArchive(started, kept, progress),
    );
  }

  // In the desktop window the folder is chosen in the program's own dialog and read there.
  async function chooseFolderInWindow() {
    const pick = ++pickCount.current;
    setStatus('Choose the folder in the dialog…');
    setMessages([]);
    try {
      const chosen = await call('chooseArchiveFolder');
      if (pick !== pickCount.current) return;
      setStatus(null);
      if (!chosen) return;
      const { readId, files, errors } = chosen;
      if (!readId) {
        setMessages(errors.length ? errors : [NO_FILES]);
        return;
      }
      await readThenGroup(files, async () => ({ readId }), (opened, progress) => readChosenFolder(opened.readId, files, progress), errors);
    } catch (failure) {
      if (pick !== pickCount.current) return;
      setMessages([failureText('The folder could not be read', failure)]);
      setStatus(null);
    }
  }

  async function readThenGroup<Read extends { readId: string }>(
    total: number,
    open: () => Promise<Read>,
    read: (opened: Read, progress: (done: number) => void) => Promise<string[]>,
    earlier: string[] = [],
  ) {
    const pick = ++pickCount.current;
    setStatus(`Reading ${count(total)} files…`);
    setMessages([]);
    setResults({});
    setGrouping(null);
    try {
      const opened = await open();
      const { readId } = opened;
      const errors = await read(opened, (done) => {
        // The count only moves when there is more than one batch to wait for.
        if (done < total && pick === pickCount.current) setStatus(`Reading ${count(done)} of ${count(total)} files…`);
      });
      if (pick !== pickCount.current) return;
      setStatus('Grouping the notes by patient…');
      const found = await ctx.store.call('groupArchive', { readId });
      if (pick !== pickCount.current) return;
      setGrouping({ readId, groups: found.groups, unmatched: found.unmatched });
      setDates(new Map());
      // A group that could be one of several namesakes starts with no choice: the clinician says.
      setChoices(Object.fromEntries(found.groups.map((g) => [g.key, g.sameName?.length ? '' : (g.matchId ?? 'new')])));
      setKeeps({});
      setMessages([...earlier, ...errors]);
      setStatus(null);
      // The blocks are shown at once and their dates follow, written by the core in a few
      // requests, top of the list first.
      formatDates(found.groups, ctx.template.dateFormat, (some) => {
        if (pick === pickCount.current) setDates((known) => new Map([...known, ...some]));
      }).catch((failure) => setMessages((m) => [...m, failureText('The dates could not be written', failure)]));
    } catch (failure) {
      if (pick !== pickCount.current) return;
      // Nothing of a half-read archive is shown, so nothing of it can be filed; the pickers
      // are free again to choose the notes once more.
      setMessages([failureText('The archive could not be read', failure)]);
      setStatus(null);
    }
  }

  async function readSampleArchive() {
    try {
      const files = await call('loadSampleArchive');
      await readAndGroup(
        files.map((f) => ({ name: fileName(f.name), path: f.name, size: f.bytes.length, bytes: async () => f.bytes })),
      );
    } catch (failure) {
      setMessages([failureText('The sample archive could not be loaded', failure)]);
    }
  }

  async function confirm(group: ImportGroup) {
    if (!grouping) return;
    const choice = choices[group.key] ?? 'new';
    if (choice === '') return;
    if (choice === 'skip') {
      setResults((r) => ({ ...r, [group.key]: 0 }));
      return;
    }
    setStatus(`Bringing in ${group.name}…`);
    try {
      const { added } = await ctx.store.call('importGroup', {
        readId: grouping.readId,
        groupKey: group.key,
        choice,
        leaveOut: leftOut(group, keeps[group.key]),
        actor: ctx.actor,
      });
      setResults((r) => ({ ...r, [group.key]: added }));
      await ctx.reload();
      setStatus(null);
    } catch (failure) {
      // Nothing was written (one transaction), so every Confirm and picker is free again.
      setMessages((m) => [...m, failureText(`${group.name} could not be brought in`, failure)]);
      setStatus(null);
    }
  }

  // Stable handlers, so a block is drawn again only when its own data changes.
  const confirmLatest = useRef(confirm);
  confirmLatest.current = confirm;
  const onConfirm = useCallback((group: ImportGroup) => void confirmLatest.current(group), []);
  const onChoose = useCallback((key: string, choice: string) => setChoices((c) => ({ ...c, [key]: choice })), []);
  const onKeep = useCallback(
    (key: string, pair: number, keep: KeepChoice) => setKeeps((k) => ({ ...k, [key]: { ...k[key], [pair]: keep } })),
    [],
  );

  function picked(input: HTMLInputElement) {
    const files = Array.from(input.files ?? []);
    input.value = ''; // picking the same folder again reads it again
    if (files.length) void readAndGroup(pickedSources(files));
  }

  const groups = grouping?.groups ?? [];
  const shown = useGradualCount(groups.length, grouping);
  return (
    <section className="screen import" aria-labelledby="screen-title">
      <header className="page-head">
        <h1 id="screen-title">Import past notes</h1>
        <p className="muted">
          Point {appConfig.name} at your archive. Every note becomes a dated visit with its numbers in the trend, and all of it is
          searchable.
        </p>
      </header>

      <div className="panel imp-panel">
        <div className="imp-controls">
          <button
            type="button"
            className="btn btn--primary"
            disabled={status !== null}
            onClick={() => (windowChoosesFolders() ? void chooseFolderInWindow() : folderPicker.current?.click())}
          >
            Choose a folder
          </button>
          <button type="button" className="btn" disabled={status !== null} onClick={() => filePicker.current?.click()}>
            Choose files
          </button>
          {ctx.synthetic && (
            <button type="button" className="btn btn--quiet" disabled={status !== null} onClick={() => void readSampleArchive()}>
              Use the sample archive
            </button>
          )}
          <input
            ref={folderPicker}
            type="file"
            hidden
            aria-label="Choose a folder"
            {...{ webkitdirectory: '', directory: '' }}
            onChange={(e) => picked(e.currentTarget)}
          />
          <input
            ref={filePicker}
            type="file"
            hidden
            multiple
            accept={noteTypes}
            aria-label="Choose files"
            onChange={(e) => picked(e.currentTarget)}
          />
        </div>
        <p className="small muted">PDF, Word (.docx) and plain text. Files stay on this computer.</p>
        <div role="status">{status && <p className="small">{status}</p>}</div>
        {messages.map((message, i) => (
          <p key={i} className="err small" role="alert">
            {message}
          </p>
        ))}
      </div>

      {grouping && (
        <div className="panel">
          <h2>
            {count(groups.length)} patient{groups.length === 1 ? '' : 's'} found
          </h2>
          <p className="muted">Confirm each patient once. Every note for that patient follows.</p>
          {groups.slice(0, shown).map((group) => (
            <GroupBlock
              key={group.key}
              group={group}
              patients={ctx.patients}
              dates={dates}
              choice={choices[group.key] ?? 'new'}
              keep={keeps[group.key]}
              result={results[group.key]}
              confirmDisabled={status !== null}
              onChoose={onChoose}
              onKeep={onKeep}
              onConfirm={onConfirm}
            />
          ))}
          {grouping.unmatched.length > 0 && (
            <p className="small muted">
              No patient name found in: {grouping.unmatched.map((n) => fileName(n.file)).join(', ')}. Add a “Patient:” line
              or name the file “Last_First_date”.
            </p>
          )}
        </div>
      )}
    </section>
  );
}

// Blocks drawn per frame at first: a thousand-note archive can hold hundreds of patients, and
// drawing them all in one go would hold the page still for the better part of a second.
const BLOCKS_PER_FRAME = 15;
// What one step of drawing may cost. Steps that cost less grow, so a fast machine draws the
// list in a few steps instead of paying a frame for every fifteen blocks.
const STEP_BUDGET_MS = 30;

/** How many of `total` blocks to draw: a frame's worth at first, then more each step. */
function useGradualCount(total: number, key: unknown): number {
  const [shown, setShown] = useState(BLOCKS_PER_FRAME);
  const step = useRef({ size: BLOCKS_PER_FRAME, started: 0 });
  useEffect(() => {
    setShown(BLOCKS_PER_FRAME);
    step.current = { size: BLOCKS_PER_FRAME, started: 0 };
  }, [key]);
  useEffect(() => {
    if (shown >= total) return;
    const current = step.current;
    if (current.started) {
      // The last step's drawing, from its start to now, after it was put on screen.
      const spent = performance.now() - current.started;
      if (spent < STEP_BUDGET_MS / 2) current.size *= 2;
      else if (spent > STEP_BUDGET_MS) current.size = Math.max(BLOCKS_PER_FRAME, current.size >> 1);
    }
    const timer = window.setTimeout(() => {
      current.started = performance.now();
      setShown((n) => n + current.size);
    }, 0);
    return () => window.clearTimeout(timer);
  }, [shown, total]);
  return Math.min(shown, total);
}

const LOT = 3 * BLOCKS_PER_FRAME;

/** Every date the results show, written by the core in the format in use, the first blocks' first. */
async function formatDates(
  groups: ImportGroup[],
  dateFormat: string,
  report: (some: [string, string][]) => void,
): Promise<void> {
  const wanted = new Set<string>();
  for (const group of groups) {
    if (group.dob) wanted.add(group.dob);
    for (const other of group.sameName ?? []) if (other.dob) wanted.add(other.dob);
    for (const note of group.notes) if (note.date) wanted.add(note.date);
  }
  const dates = [...wanted];
  // The first lot covers the blocks drawn first; the rest come in one request.
  for (const lot of [dates.slice(0, LOT), dates.slice(LOT)]) {
    if (lot.length === 0) continue;
    const texts = await call('formatDates', { dates: lot, dateFormat });
    report(lot.map((date, i) => [date, texts[i]]));
  }
}
