// The dictation recorder at the top of the note screen's dictation panel. The logic lives in
// recorder.ts; this component only draws its state and forwards the presses.
//
// `onAudio` may be called AFTER this component has unmounted: leaving the screen mid-recording
// finishes the recording and hands it over once the browser delivers the last chunk, so a
// dictation is never silently lost. The handler must therefore not depend on the screen still
// being mounted (keep what it needs, such as the visit and the store, in values that outlive it).
import { useEffect, useRef, useState } from 'react';
import './Recorder.css';
import {
  INITIAL_STATE,
  MAX_RECORDING_SECONDS,
  RecorderController,
  WARNING_FROM_SECONDS,
  browserEnv,
  formatElapsed,
  type RecorderInputs,
  type RecorderState,
} from './recorder';

export interface RecorderProps {
  /** Blocks the Record button (Stop always works). */
  disabled: boolean;
  /** Receives the finished recording; may be called after unmount (see above). */
  onAudio(audio: Blob, seconds: number): void;
  /** Live speech recognition feeds `onLiveText` only when this is set. */
  liveTextAllowed: boolean;
  onLiveText?: (text: string) => void;
}

export function Recorder({ disabled, onAudio, liveTextAllowed, onLiveText }: RecorderProps) {
  const [state, setState] = useState<RecorderState>(INITIAL_STATE);
  const controller = useRef<RecorderController | null>(null);
  const inputs: RecorderInputs = { onAudio, liveTextAllowed, onLiveText };
  const latest = useRef(inputs);
  latest.current = inputs;
  controller.current?.setInputs(inputs);

  useEffect(() => {
    const c = new RecorderController(browserEnv(), latest.current, setState);
    controller.current = c;
    c.attach();
    setState(c.state);
    return () => {
      controller.current = null;
      c.detach();
    };
  }, []);

  const { mode, error, notice, deviceLabel, devices, chosenDevice, elapsed, level, playback } = state;
  const recording = mode === 'recording';
  const choices = devices.filter((d) => d.id !== '' && d.id !== 'default');
  const labelled = devices.some((d) => d.label);

  return (
    <div className="rec" data-coach="record">
      <div className="rec__row">
        {recording ? (
          <button
            type="button"
            className="btn btn--primary rec__button rec__button--stop"
            aria-label="Stop and write the note"
            onClick={() => controller.current?.stop()}
          >
            <span className="rec__square" aria-hidden="true" /> Stop · {formatElapsed(elapsed)}
          </button>
        ) : (
          <button
            type="button"
            className="btn btn--primary rec__button"
            aria-label="Record dictation"
            disabled={disabled || mode === 'testing'}
            onClick={() => void controller.current?.record(disabled)}
          >
            <span className="rec__dot" aria-hidden="true" /> Record
          </button>
        )}
        <div
          className="rec__meter"
          role="meter"
          aria-label="Input level"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={level}
        >
          <div className="rec__level" style={{ transform: `scaleX(${level / 100})` }} />
        </div>
        <button
          type="button"
          className="btn btn--quiet"
          disabled={mode !== 'idle'}
          onClick={() => void controller.current?.testMic()}
        >
          Test mic
        </button>
      </div>
      <p className="rec__device">
        {deviceLabel ? (
          <>
            Recording from: <b>{deviceLabel}</b>
          </>
        ) : (
          "Uses your system's default microphone."
        )}
        {recording && elapsed >= WARNING_FROM_SECONDS && (
          <span className="rec__left"> · {MAX_RECORDING_SECONDS - elapsed}s left</span>
        )}
      </p>
      <label className="rec__pick">
        <span>Microphone for this session</span>
        <select
          value={chosenDevice}
          disabled={recording || !labelled}
          onChange={(event) => controller.current?.choose(event.target.value)}
        >
          <option value="">System default</option>
          {choices.map((d) => (
            <option key={d.id} value={d.id}>
              {d.label || 'Microphone'}
            </option>
          ))}
        </select>
      </label>
      {!labelled && (
        <p className="rec__hint muted">Your computer shows microphone names after the first recording or mic test.</p>
      )}
      {notice && (
        <p className="rec__notice" role="status">
          {notice}
        </p>
      )}
      {error && (
        <p className="rec__error err" role="alert">
          {error}
        </p>
      )}
      {playback && (
        <p className="rec__playback">
          Mic test: <audio controls src={playback} />
        </p>
      )}
    </div>
  );
}
