// The your-format screen: learning the clinician's note format from their own notes, and the
// format in use in plain words.
import { useRef, useState, type DragEvent } from 'react';
import { useScreen } from '../app/context';
import type { ConsideredLine, Measure, UploadedFile } from '../app/contract.gen';
import type { ResultOf } from '../app/rpc';
import type { Template } from '../app/records';
import { call, callWithParts } from '../app/rpc';
import { failureText } from '../app/failure';
import { useLoad } from '../app/hooks';
import { useNoteFileAccept } from '../app/noteFiles';
import './Format.css';

const SAMPLE_NOTES = ['fallowmere-note-1.docx', 'fallowmere-note-2.pdf', 'fallowmere-note-3.txt'];
// A fixed date, so the line reads the same whatever day the format is looked at.
const DATE_EXAMPLE = '2026-09-21';

const measure = (fields: Omit<Measure, 'raw' | 'start' | 'end'>): Measure => ({ ...fields, raw: '', start: 0, end: 0 });

/** What every clinician dictates, written in the format's number style. */
const EXAMPLE_MEASURES: Measure[] = [
  measure({ key: 'rom.cervical.flexion', kind: 'rom', label: 'Cervical flexion', region: 'cervical', motion: 'flexion', value: 40, unit: 'deg' }),
  measure({ key: 'rom.cervical.rotation.L', kind: 'rom', label: 'Cervical left rotation', region: 'cervical', motion: 'rotation', side: 'L', value: 60, unit: 'deg' }),
  measure({ key: 'pain.current', kind: 'pain', label: 'Pain', qualifier: 'current', value: 6, unit: '/10' }),
  measure({ key: 'bp', kind: 'bp', label: 'Blood pressure', value: 128, value2: 82, unit: 'mmHg' }),
  measure({ key: 'strength.grip.R', kind: 'strength', label: 'Right grip strength', muscle: 'grip', side: 'R', grade: '4+', value: 4.3, unit: '/5' }),
];

type FormatView = ResultOf<'formatView'>;

interface Rendered {
  template: Template; // the format these were written for
  view: FormatView;
  headings: Map<string, { heading: string; roleLabel: string }>;
  chips: string[];
  signoff: string;
  dateLine: string;
}

export function FormatScreen() {
  const ctx = useScreen();
  const template = ctx.template;
  const [busy, setBusy] = useState(false);
  const [errors, setErrors] = useState<string[]>([]);
  // When no section was found: the lines weighed as headings and why each was not used.
  const [considered, setConsidered] = useState<ConsideredLine[]>([]);
  const [over, setOver] = useState(false);
  const [written, setRendered] = useState<Rendered | null>(null);
  // What the core wrote for an earlier format is not shown beside a newly learned one: the old
  // headings would stand on the new sections that share their keys until the new ones arrive.
  const rendered = written?.template === template ? written : null;
  const [renderError, setRenderError] = useState<string | null>(null);
  // Notes chosen while a learned format is in use wait here until the clinician says to replace it.
  const [pending, setPending] = useState<UploadedFile[] | File[] | null>(null);
  const [goingBack, setGoingBack] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  const noteTypes = useNoteFileAccept();

  // Everything the core writes for this format: headings as printed, the example values and
  // the dates. Asked again whenever the template in use changes.
  useLoad(
    async () => {
      // The sign-off is dated the way a note signed now would be: this computer's date today.
      const today = ctx.today;
      const [view, labels, chips, todayText, dateText] = await Promise.all([
        ctx.store.call('formatView', {}),
        ctx.store.call('sectionLabels', {}),
        Promise.all(EXAMPLE_MEASURES.map((m) => call('renderMeasure', { measure: m, style: template.measureStyle }))),
        call('formatDate', { date: today, dateFormat: template.dateFormat }),
        call('formatDate', { date: DATE_EXAMPLE, dateFormat: template.dateFormat }),
      ]);
      return {
        template,
        view,
        headings: new Map(labels.map((l) => [l.key, { heading: l.heading, roleLabel: l.roleLabel }])),
        chips,
        signoff: template.signoff.map((line) => line.split('{date}').join(todayText)).join('\n'),
        dateLine: `Dates are written ${dateText}.`,
      };
    },
    [template, ctx.store, ctx.today],
    (written) => {
      setRendered(written);
      setRenderError(null);
    },
    (failure) => setRenderError(failureText('The format could not be shown', failure)),
  );

  /** Learns at once when no format is learned yet; otherwise asks first. */
  function offer(files: UploadedFile[] | File[]) {
    if (files.length === 0) return;
    setErrors([]);
    setConsidered([]);
    if (ctx.learned) setPending(files);
    else void upload(files);
  }

  async function goBack() {
    setGoingBack(true);
    setErrors([]);
    setConsidered([]);
    try {
      await ctx.store.call('usePreviousFormat', {});
      await ctx.reload();
    } catch (failure) {
      setErrors([failureText('The earlier format could not be put back', failure)]);
    } finally {
      setGoingBack(false);
    }
  }

  async function upload(files: UploadedFile[] | File[]) {
    if (files.length === 0) return;
    setPending(null);
    setBusy(true);
    setErrors([]);
    setConsidered([]);
    const messages: string[] = [];
    try {
      const readable: UploadedFile[] = [];
      // A chosen file's bytes go as they are, after the request's line; the sample notes come
      // from the program as Base64 and go back so.
      const parts: ArrayBuffer[] = [];
      for (const file of files) {
        if (!(file instanceof File)) {
          readable.push(file);
          continue;
        }
        try {
          const bytes = await file.arrayBuffer();
          readable.push({ name: file.name, bytes: { attached: parts.length } });
          parts.push(bytes);
        } catch (failure) {
          messages.push(failureText(file.name, failure));
        }
      }
      if (readable.length > 0) {
        // One call reads, learns and stores; a file it cannot read comes back as its own line
        // and the others are still learned. With none readable the stored format stays.
        const result = await callWithParts('learnAndSaveFormat', { wsId: ctx.store.wsId, files: readable }, parts);
        messages.push(...result.errors);
        setConsidered(result.considered);
      }
      setErrors(messages);
      await ctx.reload();
    } catch (failure) {
      setErrors([...messages, failureText('The notes could not be learned', failure)]);
    } finally {
      setBusy(false);
    }
  }

  async function learnFromSamples() {
    setErrors([]);
    try {
      const files = await call('loadSampleNotes');
      const byName = new Map(files.map((f) => [f.name.split('/').pop() ?? f.name, f.bytes]));
      offer(SAMPLE_NOTES.flatMap((name) => (byName.has(name) ? [{ name, bytes: byName.get(name)! }] : [])));
    } catch (failure) {
      setErrors([failureText('The sample notes could not be loaded', failure)]);
    }
  }

  function onDragOver(event: DragEvent) {
    event.preventDefault();
    if (!over) setOver(true);
  }

  function onDragLeave(event: DragEvent) {
    // Leaving for a child of the zone is not leaving the zone.
    if (event.currentTarget.contains(event.relatedTarget as Node | null)) return;
    setOver(false);
  }

  function onDrop(event: DragEvent) {
    event.preventDefault();
    setOver(false);
    offer(Array.from(event.dataTransfer.files));
  }

  const phrasing = template.phrasing;
  const view = rendered?.view;
  const repeated = new Map((view?.sections ?? []).map((section) => [section.key, section.repeated]));
  const writing = new Map((view?.sections ?? []).map((section) => [section.key, section.writing]));
  const evidence = view?.numberPhrases ?? [];
  const doses = view?.doses ?? [];
  const abbreviations = view?.abbreviations ?? [];
  const previous = view?.previous ?? null;

  return (
    <section className="screen format" aria-labelledby="screen-title">
      <header className="page-head">
        <h1 id="screen-title">Your format</h1>
        <p className="meta muted">
          {ctx.learned
            ? 'Learned from ' + template.learnedFrom.map((n) => n.name).join(', ') + '.'
            : 'Upload three of your own past notes — PDF, Word or text.'}
        </p>
      </header>

      <div className="panel">
        <div className="drop" data-over={over} onDragOver={onDragOver} onDragEnter={onDragOver} onDragLeave={onDragLeave} onDrop={onDrop}>
          <p>Drop three notes here, or</p>
          <button type="button" className="btn btn--primary" disabled={busy} onClick={() => chooser.current?.click()}>
            Choose notes
          </button>
          <input
            ref={chooser}
            type="file"
            multiple
            accept={noteTypes}
            hidden
            aria-label="Choose notes"
            onChange={(event) => {
              const picked = Array.from(event.target.files ?? []);
              event.target.value = ''; // choosing the same files again uploads them again
              offer(picked);
            }}
          />
          {ctx.synthetic && (
            <button type="button" className="linkish" disabled={busy} onClick={() => void learnFromSamples()}>
              Use the three sample notes (Word, PDF, text)
            </button>
          )}
          {busy && (
            <p className="small muted" role="status">
              Reading your notes…
            </p>
          )}
        </div>
        {pending && (
          <div className="fmt-confirm" role="group" aria-labelledby="fmt-confirm-title">
            <p id="fmt-confirm-title">
              Learn a new format from {pending.length === 1 ? 'this note' : `these ${pending.length} notes`}? It replaces the format in
              use, learned from {template.learnedFrom.map((n) => n.name).join(', ')}. That one is kept, and you can go back to it.
            </p>
            <div className="fmt-confirm__actions">
              <button type="button" className="btn btn--primary" onClick={() => void upload(pending)}>
                Learn the new format
              </button>
              <button type="button" className="btn" onClick={() => setPending(null)}>
                Keep the format in use
              </button>
            </div>
          </div>
        )}
        {previous && !pending && (
          <div className="fmt-previous small">
            <span className="muted">
              Before this format you used one learned from {previous.learnedFrom.join(', ')}
              {previous.learnedOn ? ` (${previous.learnedOn})` : ''}.
            </span>{' '}
            <button type="button" className="linkish" disabled={busy || goingBack} onClick={() => void goBack()}>
              Go back to it
            </button>
          </div>
        )}
        {errors.map((message, i) => (
          <p key={'e' + i} className="err small" role="alert">
            {message}
          </p>
        ))}
        {template.warnings.map((warning, i) => (
          <p key={'w' + i} className="small muted">
            {warning}
          </p>
        ))}
        {considered.length > 0 && (
          <div className="considered small">
            <p className="muted">Lines looked at as headings, and why they were not used:</p>
            <ul>
              {considered.map((line, i) => (
                <li key={'c' + i}>
                  “{line.text}” {line.reason}.
                </li>
              ))}
            </ul>
          </div>
        )}
      </div>

      {renderError && (
        <p className="err" role="alert">
          {renderError}
        </p>
      )}

      <div className="panel">
        <h2>Sections, in your order</h2>
        <p className="muted">{view?.headings ?? ''}</p>
        <table className="fmt-table">
          <thead>
            <tr>
              <th>Heading</th>
              <th>What goes there</th>
              <th>How you write it</th>
            </tr>
          </thead>
          <tbody>
            {template.sections.map((section) => {
              const label = rendered?.headings.get(section.key);
              return (
                <tr key={section.key}>
                  <td className="h">{label?.heading ?? ''}</td>
                  <td>{label?.roleLabel ?? ''}</td>
                  <td>
                    {writing.get(section.key) ?? ''}
                    {(repeated.get(section.key) ?? []).map((line, i) => (
                      <div key={i} className="stock">
                        “
                        {line.pieces.map((piece, j) =>
                          piece.number ? (
                            <span key={j} className="slot">
                              {piece.text}
                            </span>
                          ) : (
                            piece.text
                          ),
                        )}
                        ”{line.always ? ' — every note' : ''}
                      </div>
                    ))}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>

      <div className="panel">
        <h2>Numbers, the way you write them</h2>
        <p>Whatever is dictated — “cervical flexion is forty degrees” — is written like this:</p>
        <div className="chips">
          {(rendered?.chips ?? []).map((chip, i) => (
            <span key={i} className="chip">
              {chip}
            </span>
          ))}
        </div>
        {evidence.length > 0 && (
          <p className="small muted">From your notes: {evidence.map((text) => `“${text}”`).join(', ')}</p>
        )}
      </div>

      <div className="panel">
        <h2>Your wording</h2>
        <ul className="wording">
          <li>
            You refer to the patient as <b>{phrasing.patientTerm}</b> and open history lines with <b>“{phrasing.opener}”</b>.
          </li>
          {phrasing.denies && (
            <li>
              Negatives are written as <b>“{phrasing.patientTerm} denies …”</b>.
            </li>
          )}
          {phrasing.sideLetters && (
            <li>
              Sides are written as <b>R</b> and <b>L</b>.
            </li>
          )}
          {abbreviations.length > 0 && (
            <li>Abbreviations you use: {abbreviations.map((a) => `${a.short} (${a.long})`).join(', ')}.</li>
          )}
          {doses.length > 0 && <li>Frequencies and doses: {doses.map((d) => `“${d}”`).join(', ')}.</li>}
          {phrasing.slashPairs.length > 0 && <li>Paired terms: {phrasing.slashPairs.join(', ')}.</li>}
        </ul>
      </div>

      <div className="panel format-ends">
        <h2>Top and bottom of the note</h2>
        <div className="note__header">
          {(view?.header ?? []).map((line, i) => (
            <div key={i}>{line}</div>
          ))}
        </div>
        {template.signoff.length > 0 ? (
          <div className="note__signoff">{rendered?.signoff ?? ''}</div>
        ) : (
          <p className="muted small">No sign-off block found.</p>
        )}
        <p className="date-line">{rendered?.dateLine ?? ''}</p>
      </div>
    </section>
  );
}
