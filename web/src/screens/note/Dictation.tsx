// The dictation side of a note: while it is a draft, the recorder, the dictation's text and
// what writes the note from it; once locked, what was dictated and the recordings kept.
import { useRef, type MutableRefObject } from 'react';
import { useScreen } from '../../app/context';
import type { Visit } from '../../app/records';
import { Recorder } from '../../capture/Recorder';
import { routeLine, type TranscriptionSetup } from '../../capture/speech';
import { SpeechSetup } from '../../capture/SpeechSetup';
import { Feedback } from './Feedback';
import type { NoteLines } from './Lines';
import { Recordings } from './Recordings';
import { transcribeHere, writeNote, type VisitTask } from './tasks';

export type Transcription = { ready?: boolean; reason?: string };

export function DictationPanel(props: {
  visit: Visit;
  task: VisitTask;
  dictation: string;
  setDictation(text: string): void;
  busy: boolean;
  lines: NoteLines;
  stopTranscription: (() => void) | null;
  onAudio(audio: Blob, seconds: number): void;
  sample: string | null;
  speech: TranscriptionSetup | null;
  setSpeech(setup: TranscriptionSetup): void;
  showSpeech: boolean;
  setShowSpeech(show: (shown: boolean) => boolean): void;
  transcription: Transcription | null;
  /** Where focus goes once the note is written. */
  focusNext: MutableRefObject<'note' | 'output' | null>;
}) {
  const ctx = useScreen();
  const { visit, task, dictation, busy, speech, transcription } = props;
  const fileInput = useRef<HTMLInputElement>(null);
  const hasNote = visit.sections.length > 0;
  const dictationLines = props.lines.at('dictation');
  return (
    <div className="note-dictation">
      <Recorder
        disabled={busy}
        onAudio={props.onAudio}
        liveTextAllowed={ctx.synthetic}
        onLiveText={(text) => props.setDictation(text)}
      />
      <label className="field note-dictation__field">
        <span>Dictation — what you said, or type and paste here</span>
        <textarea value={dictation} spellCheck onChange={(e) => props.setDictation(e.target.value)} />
      </label>
      <div className="note-dictation__actions">
        <button
          type="button"
          className="btn btn--primary"
          disabled={busy}
          onClick={() => {
            props.focusNext.current = 'note';
            void writeNote(task, dictation, visit.updatedAt);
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
            if (file) props.onAudio(file, 0);
          }}
        />
        {ctx.synthetic && (
          <button
            type="button"
            className="btn btn--quiet"
            disabled={!props.sample}
            onClick={() => props.sample && props.setDictation(props.sample)}
          >
            Use the sample dictation
          </button>
        )}
      </div>
      <Feedback {...dictationLines} onCancel={dictationLines.busy ? props.stopTranscription : null} />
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
        visitId={visit.id}
        audioId={visit.audioId}
        disabled={busy}
        onTranscribe={
          speech && speech.route !== 'none' && visit.audioId ? () => void transcribeHere(task, speech) : undefined
        }
      />
      <button type="button" className="link note-dictation__speech" onClick={() => props.setShowSpeech((v) => !v)}>
        {props.showSpeech ? 'Hide transcription on this computer' : 'Transcription on this computer'}
      </button>
      {props.showSpeech && <SpeechSetup onChange={props.setSpeech} />}
    </div>
  );
}

/** A locked note's dictation: the words as dictated, and the recordings kept with the visit. */
export function DictatedRecord({ visit }: { visit: Visit }) {
  return (
    <>
      {visit.transcript.trim() !== '' && (
        <details className="note-dictated">
          <summary>Show what was dictated</summary>
          <p className="note-dictated__text">{visit.transcript}</p>
        </details>
      )}
      <Recordings visitId={visit.id} audioId={visit.audioId} disabled={false} />
    </>
  );
}
