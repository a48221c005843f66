// The note screen: one visit's dictation, the note written from it, and for a locked note its
// PDF and text. The long actions live in ./tasks so they outlive the screen; the screen's parts
// are beside it: the dictation (./Dictation), the note (./NoteBody) and its actions
// (./NoteActions), which share the feedback lines kept here.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useScreen } from '../../app/context';
import { failureText } from '../../app/failure';
import { useLoad } from '../../app/hooks';
import type { Visit } from '../../app/records';
import { call } from '../../app/rpc';
import { fetchServiceConfig } from '../../capture/service';
import { transcriptionSetup, type TranscriptionSetup } from '../../capture/speech';
import './note.css';
import { fileName } from '../visits';
import { DictatedRecord, DictationPanel, type Transcription } from './Dictation';
import { Feedback } from './Feedback';
import type { NoteLines, Placed } from './Lines';
import { NoteActions } from './NoteActions';
import { NoteBody } from './NoteBody';
import { attach, handleRecording, runningBusy, runningCancel, type Place, type Report, type VisitTask } from './tasks';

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

function VisitNote({ visitId, patientName }: { visitId: string; patientName: string }) {
  const ctx = useScreen();
  const summary = ctx.visits.find((v) => v.id === visitId)!;
  const [visit, setVisit] = useState<Visit | null>(null);
  const [dictation, setDictation] = useState<string | null>(null);
  const [busy, setBusy] = useState<Placed | null>(() => runningBusy(ctx.store.wsId, visitId));
  const [info, setInfo] = useState<Placed | null>(null);
  const [error, setError] = useState<Placed | null>(null);
  const [transcription, setTranscription] = useState<Transcription | null>(null);
  const [showDictation, setShowDictation] = useState(false);
  const [sample, setSample] = useState<string | null>(null);
  const [stopTranscription, setStopTranscription] = useState<(() => void) | null>(() =>
    runningCancel(ctx.store.wsId, visitId),
  );
  const [speech, setSpeech] = useState<TranscriptionSetup | null>(null);
  const [showSpeech, setShowSpeech] = useState(false);

  // Where focus goes once the action under way has drawn its result.
  const focusNext = useRef<'note' | 'output' | null>(null);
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

  const lines: NoteLines = {
    at: (place: Place) => ({
      busy: busy?.place === place ? busy.text : null,
      info: info?.place === place ? info.text : null,
      error: error?.place === place ? error.text : null,
    }),
    setInfo,
    setError,
    async act(place, what, action) {
      setError(null);
      try {
        await action();
      } catch (failure) {
        setError({ place, text: failureText(what, failure) });
      }
    },
  };

  const changeDate = (date: string) => {
    if (!date) return; // an emptied field changes nothing
    void lines.act('date', 'The date could not be changed', async () => {
      try {
        setVisit(await ctx.store.call('setDateOfService', { visitId, date, actor: ctx.actor, basedOn: visit.updatedAt }));
      } finally {
        // Refused or not, the lists (and with them this note) are read again as stored.
        await ctx.reload();
      }
    });
  };

  const showPanel = isDraft && (!hasNote || showDictation);
  const dictationLines = lines.at('dictation');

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
          <Feedback {...lines.at('date')} />
        </div>
      )}

      {showPanel && (
        <DictationPanel
          visit={visit}
          task={task}
          dictation={dictation ?? ''}
          setDictation={setDictation}
          busy={Boolean(busy)}
          lines={lines}
          stopTranscription={stopTranscription}
          onAudio={onAudio}
          sample={sample}
          speech={speech}
          setSpeech={setSpeech}
          showSpeech={showSpeech}
          setShowSpeech={setShowSpeech}
          transcription={transcription}
          focusNext={focusNext}
        />
      )}

      {/* Lines of a long action whose controls are not on screen (the dictation panel closed). */}
      {!showPanel && (
        <div className="note-lines">
          <Feedback {...dictationLines} onCancel={dictationLines.busy ? stopTranscription : null} />
        </div>
      )}
      <div className="note-lines">
        <Feedback {...lines.at('note')} />
      </div>

      {hasNote && (
        <NoteBody
          visit={visit}
          setVisit={setVisit}
          patientName={patientName}
          dateText={summary.dateText}
          lines={lines}
          articleRef={noteRef}
        />
      )}

      <NoteActions
        visit={visit}
        setVisit={setVisit}
        task={task}
        patientName={patientName}
        busy={Boolean(busy)}
        lines={lines}
        focusNext={focusNext}
        exportRef={exportButton}
      />
      {!isDraft && <DictatedRecord visit={visit} />}
    </section>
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
