// The visit's stored recordings, each playable with its length, so a clinician without any
// transcription can still type from one; and, where transcription is set up, the newest one
// transcribed again on request (after a failure, a cancel or a stop of the program).
import { useEffect, useState } from 'react';
import { useScreen } from '../../app/context';
import { useLoad } from '../../app/hooks';
import type { ResultOf } from '../../app/rpc';
import '../../capture/speech.css';

type Listed = ResultOf<'visitRecordings'>[number];

function lengthText(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return 'length unknown';
  const whole = Math.round(seconds);
  return Math.floor(whole / 60) + ':' + String(whole % 60).padStart(2, '0');
}

function kindText(type: string): string {
  const sub = type.split('/')[1]?.split(';')[0];
  return sub ? sub.toUpperCase() : 'audio';
}

export function Recordings(props: {
  visitId: string;
  audioId?: string;
  /** Offered when a transcription route is set up and the note may still be written. */
  onTranscribe?: () => void;
  disabled: boolean;
}) {
  const ctx = useScreen();
  const [list, setList] = useState<Listed[]>([]);
  const [playing, setPlaying] = useState<{ id: string; url: string } | null>(null);
  const [error, setError] = useState<string | null>(null);

  useLoad(
    () => ctx.store.call('visitRecordings', { visitId: props.visitId }),
    [ctx.store, props.visitId, props.audioId],
    setList,
    () => setList([]),
  );

  useEffect(() => () => void (playing && URL.revokeObjectURL(playing.url)), [playing]);

  async function play(id: string) {
    setError(null);
    try {
      const read = await ctx.store.call('recordingAudio', { fileId: id });
      const bytes = Uint8Array.from(atob(read.audio), (c) => c.charCodeAt(0));
      setPlaying({ id, url: URL.createObjectURL(new Blob([bytes], { type: read.type || 'audio/webm' })) });
    } catch (failure) {
      setError('The recording could not be played: ' + (failure instanceof Error ? failure.message : String(failure)));
    }
  }

  if (list.length === 0) return null;
  return (
    <div className="recordings" aria-label="Recordings of this visit">
      <p className="recordings__title">{list.length === 1 ? 'Recording of this visit' : 'Recordings of this visit'}</p>
      <ul className="recordings__list">
        {list.map((r, i) => (
          <li key={r.id} className="recordings__item">
            <span>
              Recording {i + 1} · <span className="num">{lengthText(r.seconds)}</span> · {kindText(r.type)} ·{' '}
              {new Date(r.createdAt).toLocaleString()}
            </span>
            {playing?.id === r.id ? (
              <audio controls autoPlay src={playing.url} aria-label={`Recording ${i + 1}`} />
            ) : (
              <button type="button" className="btn btn--quiet" onClick={() => void play(r.id)}>
                Play
              </button>
            )}
          </li>
        ))}
      </ul>
      {props.onTranscribe && (
        <div className="recordings__setup">
          <button type="button" className="btn btn--quiet" disabled={props.disabled} onClick={props.onTranscribe}>
            Transcribe the newest recording
          </button>
        </div>
      )}
      {error && (
        <p className="review err" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
