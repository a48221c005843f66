// The note screen: one visit's dictation, the note written from it, and for a locked note its
// PDF and text. The long actions live in ./tasks so they outlive the screen.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { appConfig } from '../../app/config';
import { useScreen } from '../../app/context';
import type { NoteSection, Visit } from '../../app/records';
import { call } from '../../app/rpc';
import { Recorder } from '../../capture/Recorder';
import { fetchServiceConfig } from '../../capture/service';
import { routeLine, transcriptionSetup, type TranscriptionSetup } from '../../capture/speech';
import { SpeechSetup } from '../../capture/SpeechSetup';
import '../../styles/note.css';
import { fileName } from '../visits';
import { failureText } from '../../app/failure';
import { useLoad } from '../../app/hooks';
import { Recordings } from './Recordings';
import {
  attach,
  finalize,
  handleRecording,
  runningBusy,
  runningCancel,
  transcribeHere,
  writeNote,
  type Place,
  type Report,
  type VisitTask,
} from './tasks';
import { AddAddendum, AddendaList } from './Addenda';
import { Feedback } from './Feedback';

const CHANGED_ELSEWHERE =
  'This note was changed on another computer. It has been reloaded; make your change again.';

type Transcription = { ready?: boolean; reason?: string };

export function NoteScreen({ visitId }: { visitId: string }) {
  const ctx = useScreen();
  const summary = ctx.visits.find((v) => v.id === visitId);
  const patient = summary && ctx.patients.find((p) => p.id === summary.patientId);
  if (!summary || !patient) {
    return (
      <section className="screen">
        <p className="muted">That note is not in this workspace.</p>
      </section>
    );
  }
  // A fresh screen state for every visit: nothing typed or shown for one visit carries to another.
  return <VisitNote key={visitId} visitId={visitId} patientName={patient.name} />;
}

type Placed = { place: Place; text: string };

function VisitNote({ visitId, patientName }: { visitId: string; patientName: string }) {
  const ctx = useScreen();
  const summary = ctx.visits.find((v) => v.id === visitId)!;
  const [visit, setVisit] = useState<Visit | null>(null);
  const [dictation, setDictation] = useState<string | null>(null);
  const [busy, setBusy] = useState<Placed | null>(() => runningBusy(ctx.store.wsId, visitId));
  const [info, setInfo] = useState<Placed | null>(null);
  const [error, setError] = useState<Placed | null>(null);
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const [transcription, setTranscription] = useState<Transcription | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [showDictation, setShowDictation] = useState(false);
  const [sample, setSample] = useState<string | null>(null);
  const [stopTranscription, setStopTranscription] = useState<(() => void) | null>(() =>
    runningCancel(ctx.store.wsId, visitId),
  );
  const [speech, setSpeech] = useState<TranscriptionSetup | null>(null);
  const [showSpeech, setShowSpeech] = useState(false);
  const [finalizedText, setFinalizedText] = useState<string | null>(null);

  // Where focus goes once the action under way has drawn its result.
  const focusNext = useRef<'note' | 'output' | null>(null);
  const finalizeButton = useRef<HTMLButtonElement>(null);
  const finalizeNow = useRef<HTMLButtonElement>(null);
  const exportButton = useRef<HTMLButtonElement>(null);
  const noteRef = useRef<HTMLElement>(null);

  // What a recording handed over after this screen is gone still needs: read through refs,
  // which keep their last values once the screen has unmounted.
  const dictationRef = useRef('');
  dictationRef.current = dictation ?? '';
  const transcriptionRef = useRef<Transcription | null>(null);
  transcriptionRef.current = transcription;

  const task: VisitTask = useMemo(
    () => ({
      store: ctx.store,
      reload: ctx.reload,
      actor: ctx.actor,
      visitId,
      synthetic: ctx.synthetic,
      account: Boolean(ctx.ws.accountId),
    }),
    [ctx.store, ctx.reload, ctx.actor, visitId, ctx.synthetic, ctx.ws.accountId],
  );

  useEffect(
    () =>
      attach(ctx.store.wsId, visitId, (r: Report) => {
        const place = r.place ?? 'dictation';
        if ('busy' in r) setBusy(r.busy ? { place, text: r.busy } : null);
        if ('info' in r) setInfo(r.info ? { place, text: r.info } : null);
        if ('error' in r) setError(r.error ? { place, text: r.error } : null);
        if (r.dictation !== undefined) setDictation(r.dictation);
        if (r.visit) setVisit(r.visit);
        if ('cancel' in r) setStopTranscription(() => r.cancel ?? null);
      }),
    [ctx.store.wsId, visitId],
  );

  // The visit whole, read again after every reload of the shared lists.
  useLoad(
    () => ctx.store.call('getVisit', { visitId }),
    [ctx.store, visitId, ctx.visits],
    (read) => {
      setVisit(read);
      setDictation((typed) => (typed === null ? read.transcript : typed));
    },
    (failure) => setError({ place: 'note', text: failureText('The visit could not be read', failure) }),
  );

  useLoad(transcriptionSetup, [], setSpeech);

  useLoad(fetchServiceConfig, [], (config) =>
    setTranscription(config?.transcription ?? { ready: false, reason: 'offline' }),
  );

  // "Finalized …" in the style the PDF prints it, written by the core.
  const finalizedAt = visit?.finalizedAt;
  const dateFormat = ctx.template.dateFormat;
  useLoad(
    finalizedAt ? () => call('formatTimestamps', { timestamps: [finalizedAt], dateFormat }) : null,
    [finalizedAt, dateFormat],
    (read) => setFinalizedText(read[0] ?? null),
    () => setFinalizedText(null),
  );

  // The sample follows the patient's history: the follow-up once a dictated visit is on record.
  const followUp = ctx.visits.some(
    (v) => v.patientId === summary.patientId && v.id !== visitId && v.status !== 'draft' && v.source === 'dictated',
  );
  useLoad(
    ctx.synthetic ? () => call('sampleDictation', { followUp }) : null,
    [ctx.synthetic, followUp],
    setSample,
    () => setSample(null),
  );

  const onAudio = useCallback(
    (audio: Blob, seconds: number) => {
      setInfo(null);
      setError(null);
      void handleRecording(task, audio, seconds, {
        dictation: dictationRef.current,
        transcription: transcriptionRef.current,
      });
    },
    [task],
  );

  // Focus follows the work: to the note once it is written, to the export once it is locked.
  const status = visit?.status;
  const sectionCount = visit?.sections.length ?? 0;
  useEffect(() => {
    if (busy) return;
    if (focusNext.current === 'note' && sectionCount > 0) {
      focusNext.current = null;
      const first = noteRef.current?.querySelector<HTMLElement>('textarea, .note__body');
      (first ?? noteRef.current)?.focus();
    } else if (focusNext.current === 'output' && status && status !== 'draft') {
      focusNext.current = null;
      exportButton.current?.focus();
    }
  }, [busy, sectionCount, status]);
  useEffect(() => {
    if (confirming) finalizeNow.current?.focus();
  }, [confirming]);

  const fileInput = useRef<HTMLInputElement>(null);

  if (!visit || visit.id !== visitId) {
    return (
      <section className="screen note-screen">
        <PageHead patientName={patientName} visitNumber={summary.visitNumber} dateText={summary.dateText} status={statusText(summary)} go={() => ctx.go({ view: 'patient', patientId: summary.patientId })} />
        {error && (
          <p className="review err" role="alert">
            {error.text}
          </p>
        )}
      </section>
    );
  }

  const isDraft = visit.status === 'draft';
  const hasNote = visit.sections.length > 0;
  const hasText = visit.sections.some((s) => s.body.trim() !== '');
  const review = isDraft && hasNote ? visit.sections.flatMap((s) => [...s.fromFormat, ...s.standardWording]) : [];

  const at = (place: Place) => ({
    busy: busy?.place === place ? busy.text : null,
    info: info?.place === place ? info.text : null,
    error: error?.place === place ? error.text : null,
  });

  async function act(place: Place, what: string, action: () => Promise<void>) {
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError({ place, text: failureText(what, failure) });
    }
  }

  const exportPdf = () =>
    act('output', 'The PDF could not be made', async () => {
      setInfo(null);
      const built = await ctx.store.call('buildNotePdf', { visitId });
      const path = await saveNotePdf(built.folder, built.fileName, built.pdf);
      await ctx.store.call('recordExported', {
        visitId,
        destination: path ? 'documents' : 'download',
        actor: ctx.actor,
      });
      await ctx.reload();
      setSavedPath(path);
      setInfo({ place: 'output', text: path ? 'Saved to ' + path : 'PDF downloaded.' });
    });

  const copyText = () =>
    act('output', 'The note could not be copied', async () => {
      setInfo(null);
      // The core writes the text: the note as sealed, then its addenda.
      const text = await ctx.store.call('visitNoteText', { visitId });
      await copyToClipboard(text);
      await ctx.store.call('recordCopied', { visitId, actor: ctx.actor });
      await ctx.reload();
      setInfo({ place: 'output', text: 'Copied. Paste it into your chart.' });
    });

  const changeDate = (date: string) => {
    if (!date) return; // an emptied field changes nothing
    void act('date', 'The date could not be changed', async () => {
      try {
        setVisit(await ctx.store.call('setDateOfService', { visitId, date, actor: ctx.actor, basedOn: visit.updatedAt }));
      } finally {
        // Refused or not, the lists (and with them this note) are read again as stored.
        await ctx.reload();
      }
    });
  };

  // The edit carries the revision it was made on: a note another computer changed meanwhile is
  // not written over but shown again as it now stands, with the refusal in words.
  const saveSection = (section: NoteSection, body: string) =>
    act('note', 'The section could not be saved', async () => {
      try {
        const read = await ctx.store.call('editSection', {
          visitId,
          sectionKey: section.key,
          body,
          actor: ctx.actor,
          basedOn: visit.updatedAt,
        });
        setVisit(read);
      } catch (failure) {
        const message = failure instanceof Error ? failure.message : String(failure);
        if (!message.includes(CHANGED_ELSEWHERE)) throw failure;
        setVisit(await ctx.store.call('getVisit', { visitId }));
        await ctx.reload();
        setError({ place: 'note', text: CHANGED_ELSEWHERE });
        return;
      }
      await ctx.reload();
    });

  const startFinalize = () => {
    setInfo(null);
    setError(null);
    // Refused here as the core refuses it: a blank note is not locked, counted or printed.
    if (!hasText) {
      setError({ place: 'finalize', text: NOTHING_TO_FINALIZE });
      return;
    }
    setConfirming(true);
  };

  const showPanel = isDraft && (!hasNote || showDictation);
  const dictationText = dictation ?? '';
  const dictationLines = at('dictation');

  return (
    <section className="screen note-screen" aria-labelledby="note-title">
      <PageHead
        patientName={patientName}
        visitNumber={visit.visitNumber}
        dateText={summary.dateText}
        status={statusText(visit)}
        go={() => ctx.go({ view: 'patient', patientId: visit.patientId })}
      />

      {isDraft && (
        <div className="note-row">
          <label className="note-date">
            <span>Date of service</span>
            <input type="date" value={visit.date} onChange={(e) => changeDate(e.target.value)} />
          </label>
          {hasNote && (
            <button type="button" className="link" onClick={() => setShowDictation((v) => !v)}>
              {showDictation ? 'Hide dictation' : 'Show dictation and recorder'}
            </button>
          )}
          <Feedback {...at('date')} />
        </div>
      )}

      {showPanel && (
        <div className="note-dictation">
          <Recorder
            disabled={Boolean(busy)}
            onAudio={onAudio}
            liveTextAllowed={ctx.synthetic}
            onLiveText={(text) => setDictation(text)}
          />
          <label className="field note-dictation__field">
            <span>Dictation — what you said, or type and paste here</span>
            <textarea value={dictationText} spellCheck onChange={(e) => setDictation(e.target.value)} />
          </label>
          <div className="note-dictation__actions">
            <button
              type="button"
              className="btn btn--primary"
              disabled={Boolean(busy)}
              onClick={() => {
                focusNext.current = 'note';
                void writeNote(task, dictationText, visit.updatedAt);
              }}
            >
              {hasNote ? 'Rewrite the note from this dictation' : 'Write the note'}
            </button>
            <button type="button" className="btn btn--quiet" onClick={() => fileInput.current?.click()}>
              Upload a recording
            </button>
            <input
              ref={fileInput}
              type="file"
              hidden
              accept="audio/*,.m4a,.mp3,.wav,.webm"
              onChange={(e) => {
                const file = e.target.files?.[0];
                e.target.value = '';
                if (file) onAudio(file, 0);
              }}
            />
            {ctx.synthetic && (
              <button
                type="button"
                className="btn btn--quiet"
                disabled={!sample}
                onClick={() => sample && setDictation(sample)}
              >
                Use the sample dictation
              </button>
            )}
          </div>
          <Feedback
            {...dictationLines}
            onCancel={dictationLines.busy ? stopTranscription : null}
          />
          {routeLine(speech) ? (
            <p className="small muted note-dictation__aside">{routeLine(speech)}</p>
          ) : (
            !ctx.synthetic &&
            transcription &&
            !transcription.ready && (
              <p className="small muted note-dictation__aside">
                Audio is kept with the visit. Secure transcription (AWS, under a business associate agreement) is not
                connected for this practice yet.
              </p>
            )
          )}
          <Recordings
            visitId={visitId}
            audioId={visit.audioId}
            disabled={Boolean(busy)}
            onTranscribe={
              speech && speech.route !== 'none' && visit.audioId ? () => void transcribeHere(task, speech) : undefined
            }
          />
          <button type="button" className="link note-dictation__speech" onClick={() => setShowSpeech((v) => !v)}>
            {showSpeech ? 'Hide transcription on this computer' : 'Transcription on this computer'}
          </button>
          {showSpeech && <SpeechSetup onChange={setSpeech} />}
        </div>
      )}

      {/* Lines of a long action whose controls are not on screen (the dictation panel closed). */}
      {!showPanel && (
        <div className="note-lines">
          <Feedback {...dictationLines} onCancel={dictationLines.busy ? stopTranscription : null} />
        </div>
      )}
      <div className="note-lines">
        <Feedback {...at('note')} />
      </div>

      {hasNote && (
        <>
          {isDraft && <ValueCheck visitId={visitId} writtenAt={visit.updatedAt} />}
          {review.length > 0 && (
            <div className="note-review">
              <p>Written in your usual wording — check before you finalize:</p>
              <ul>
                {review.map((line, i) => (
                  <li key={i}>{line}</li>
                ))}
              </ul>
            </div>
          )}
          <article className="note" aria-label="The note" id="the-note" tabIndex={-1} ref={noteRef}>
            {visit.header.length > 0 && (
              <div className="note__head">
                {visit.header.map((line, i) => (
                  <div key={i} className={i === 0 ? 'note__head-first' : undefined}>
                    {line || '\u00a0'}
                  </div>
                ))}
              </div>
            )}
            {/* A locked note shows what the PDF and the copied text hold: no empty headings. */}
            {visit.sections
              .filter((section) => isDraft || section.body.trim() !== '')
              .map((section) => (
                <SectionView key={section.key} section={section} draft={isDraft} onSave={saveSection} />
              ))}
            {visit.signoff.length > 0 && <div className="note__sign">{visit.signoff.join('\n')}</div>}
            {!isDraft && <AddendaList visit={visit} />}
            <div className="note__foot">
              <span>
                {patientName} · {summary.dateText}
                {ctx.synthetic && ' · Synthetic records'} · {appConfig.name}
              </span>
              <span>Powered by Velmora</span>
            </div>
          </article>
        </>
      )}

      <div className="note-actions">
        <div className="note-actions__row">
          {isDraft && !confirming && (
            <button
              ref={finalizeButton}
              type="button"
              className="btn btn--primary"
              data-coach="finalize"
              disabled={Boolean(busy)}
              onClick={startFinalize}
            >
              Finalize note
            </button>
          )}
          {isDraft && confirming && (
            <>
              <span>Lock this note for {patientName} and add it to the record?</span>
              <button
                ref={finalizeNow}
                type="button"
                className="btn btn--primary"
                disabled={Boolean(busy)}
                onClick={() => {
                  setError(null);
                  setConfirming(false);
                  focusNext.current = 'output';
                  void finalize(task, visit.updatedAt).then((locked) => {
                    if (!locked) {
                      focusNext.current = null;
                      window.setTimeout(() => finalizeButton.current?.focus(), 0);
                    }
                  });
                }}
              >
                Finalize now
              </button>
              <button
                type="button"
                className="btn btn--quiet"
                onClick={() => {
                  setConfirming(false);
                  window.setTimeout(() => finalizeButton.current?.focus(), 0);
                }}
              >
                Keep editing
              </button>
            </>
          )}
          {!isDraft && (
            <>
              {visit.status === 'finalized' && visit.finalizedAt && (
                <span className="muted">
                  Finalized {finalizedText ?? ''}
                  {visit.finalizedBy && ' by ' + visit.finalizedBy}
                </span>
              )}
              <button ref={exportButton} type="button" className="btn" onClick={() => void exportPdf()}>
                Export PDF
              </button>
              <button type="button" className="btn btn--quiet" onClick={() => void copyText()}>
                Copy as text
              </button>
            </>
          )}
        </div>
        <Feedback {...at('finalize')} />
        <Feedback {...at('output')}>
          {savedPath && (
            <>
              {' · '}
              <button
                type="button"
                className="link"
                onClick={() =>
                  void act('output', 'The folder could not be shown', async () => {
                    await call('revealInFolder', { path: savedPath });
                  })
                }
              >
                Show in folder
              </button>
            </>
          )}
        </Feedback>
        {!isDraft && <AddAddendum visit={visit} onAdded={setVisit} />}
      </div>
      {!isDraft && visit.transcript.trim() !== '' && (
        <details className="note-dictated">
          <summary>Show what was dictated</summary>
          <p className="note-dictated__text">{visit.transcript}</p>
        </details>
      )}
      {!isDraft && <Recordings visitId={visitId} audioId={visit.audioId} disabled={false} />}
    </section>
  );
}

const NOTHING_TO_FINALIZE = 'There is nothing to finalize yet: write or type the note first.';

type ValueFidelity = Awaited<ReturnType<typeof checkValues>>;
const checkValues = (store: ReturnType<typeof useScreen>['store'], visitId: string) =>
  store.call('checkValueFidelity', { visitId });

// Whether every value the clinician dictated is in the draft as dictated, checked by the core
// against the note as it stands (edits included) each time the note is written or edited.
function ValueCheck({ visitId, writtenAt }: { visitId: string; writtenAt: string }) {
  const ctx = useScreen();
  const [report, setReport] = useState<ValueFidelity | null>(null);
  useLoad(() => checkValues(ctx.store, visitId), [ctx.store, visitId, writtenAt], setReport, () => setReport(null));
  if (!report || (report.dictated === 0 && report.clean && report.review.length === 0)) return null;
  if (report.clean && report.review.length === 0) {
    return (
      <p className="note-values note-values--clean" role="status" aria-label="Values check">
        {report.summary}
      </p>
    );
  }
  const groups: [string, typeof report.missing][] = [
    ['Not in the note', report.missing],
    ['Changed in the note', report.changed],
    ['In the note but not dictated', report.added],
    ['To check', report.review],
  ];
  return (
    <div className={'note-values' + (report.clean ? ' note-values--clean' : '')} role="status" aria-label="Values check">
      <p>{report.summary}</p>
      {groups
        .filter(([, items]) => items.length > 0)
        .map(([label, items]) => (
          <div key={label}>
            <span className="note-values__label">{label}</span>
            <ul>
              {items.map((item, i) => (
                <li key={i}>{item.text}</li>
              ))}
            </ul>
          </div>
        ))}
    </div>
  );
}

function statusText(visit: { status: string; file?: string }): string {
  if (visit.status === 'draft') return 'Open';
  if (visit.status === 'finalized') return 'Finalized';
  return 'Imported from ' + fileName(visit.file ?? '');
}

function PageHead(props: { patientName: string; visitNumber: number; dateText: string; status: string; go(): void }) {
  return (
    <header className="page-head">
      <h1 id="note-title">{props.patientName}</h1>
      <p className="muted">
        Visit {props.visitNumber} · {props.dateText} · {props.status} ·{' '}
        <button type="button" className="link" onClick={props.go}>
          All visits
        </button>
      </p>
    </header>
  );
}

function SectionView({
  section,
  draft,
  onSave,
}: {
  section: NoteSection;
  draft: boolean;
  onSave(section: NoteSection, body: string): Promise<void>;
}) {
  const [text, setText] = useState(section.body);
  const box = useRef<HTMLTextAreaElement>(null);
  useEffect(() => setText(section.body), [section.body]);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = el.scrollHeight + 2 + 'px';
  }, [text]);

  // The core counts words the way format learning did; asked only where a warning can show.
  const [words, setWords] = useState(0);
  const typical = section.typicalWords;
  useLoad(
    !draft || typical <= 0 ? null : () => call('wordCount', { text: section.body }),
    [draft, typical, section.body],
    setWords,
    () => setWords(0),
  );
  const tooLong = draft && typical > 0 && words > 2.5 * typical && words > 40;

  return (
    <section className="note__section">
      <h2 className="note__heading">{section.heading}</h2>
      {draft && !section.body && (
        <p className="muted small">Nothing dictated for this section. Type here or leave it out.</p>
      )}
      {draft ? (
        <textarea
          ref={box}
          className="note__body note__body--edit"
          aria-label={section.heading}
          spellCheck
          value={text}
          rows={1}
          onChange={(e) => setText(e.target.value)}
          onBlur={() => {
            if (text !== section.body) void onSave(section, text);
          }}
        />
      ) : (
        <div className="note__body">{section.body}</div>
      )}
      {tooLong && <p className="note__warn">Longer than your usual {typical} words here.</p>}
    </section>
  );
}

/** Saves the PDF into the deliverables folder; when that fails, offers it as a download. */
async function saveNotePdf(folder: string[], name: string, pdf: string): Promise<string | null> {
  try {
    return await call('saveDeliverable', { parts: folder, fileName: name, contentBase64: pdf });
  } catch (failure) {
    console.warn('saving into Documents failed; offering a download instead', failure);
  }
  const bytes = Uint8Array.from(atob(pdf), (c) => c.charCodeAt(0));
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/pdf' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  window.setTimeout(() => URL.revokeObjectURL(url), 1500);
  return null;
}

/** The clipboard API where the page may use it, else the older copy command. */
async function copyToClipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // not allowed here (no secure context, or no permission): fall back below
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  const copied = document.execCommand('copy');
  area.remove();
  if (!copied) throw new Error('the clipboard refused the text');
}
