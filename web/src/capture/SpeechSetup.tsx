// "Transcription on this computer": the speech model the practice supplies (checked, copied
// into the data folder, shown with its size and hash, removable) and the practice's own
// transcription server. Shown in Help and from the note screen's recorder area.
import { useRef, useState } from 'react';
import { call } from '../app/rpc';
import { useAction, useLoad } from '../app/hooks';
import './speech.css';
import { addSpeechModel, megabytes, routeLine, transcriptionSetup, type TranscriptionSetup } from './speech';

export function SpeechSetup({ onChange }: { onChange?(setup: TranscriptionSetup): void }) {
  const [setup, setSetup] = useState<TranscriptionSetup | null>(null);
  const { busy, error, run } = useAction();
  // What the action under way is doing, shown while it is busy.
  const [progress, setProgress] = useState('');
  const [info, setInfo] = useState<string | null>(null);
  const [address, setAddress] = useState('');
  const [key, setKey] = useState('');
  const [serverModel, setServerModel] = useState('');
  const picker = useRef<HTMLInputElement>(null);

  const show = (next: TranscriptionSetup) => {
    setSetup(next);
    onChange?.(next);
  };

  useLoad(transcriptionSetup, [], (read) => {
    if (!read) return;
    setSetup(read);
    if (read.server) {
      setAddress(read.server.baseAddress);
      setServerModel(read.server.model);
    }
  });

  async function act(what: string, progress: string, action: () => Promise<TranscriptionSetup>, done: string) {
    setInfo(null);
    setProgress(progress);
    await run(async () => {
      show(await action());
      setInfo(done);
    }, what);
  }

  const chooseModel = (file: File) =>
    act(
      'The model was not added',
      'Checking ' + file.name + '…',
      () => addSpeechModel(file, (f) => setProgress(`Checking ${file.name}… ${Math.round(f * 100)} %`)),
      'Model added. Recordings are now transcribed on this computer.',
    );

  const model = setup?.model;
  return (
    <section className="speech" aria-labelledby="speech-title">
      <h2 id="speech-title">Transcription on this computer</h2>
      <p className="small muted">
        Quillon can turn recordings into text on this computer with a whisper speech model that you supply, so
        no audio leaves it. How well a model hears you is the model’s own; the larger models hear better and take
        longer.
      </p>
      <div className="speech__model">
        {model ? (
          <>
            <p>
              Model in use: <strong>{model.label}</strong> · <span className="num">{megabytes(model.bytes)}</span> ·
              from {model.fileName}
            </p>
            <p className="small muted speech__hash">
              SHA-256 <span className="num">{model.sha256}</span> · {setup?.engine}
            </p>
          </>
        ) : (
          <p>No speech model on this computer yet.</p>
        )}
        <div className="speech__actions">
          <button type="button" className="btn" disabled={busy} onClick={() => picker.current?.click()}>
            {model ? 'Replace the model…' : 'Choose a model file…'}
          </button>
          {model && (
            <button
              type="button"
              className="btn btn--quiet"
              disabled={busy}
              onClick={() =>
                void act('The model was not removed', 'Removing the model…', () => call('removeSpeechModel'), 'The model was removed.')
              }
            >
              Remove the model
            </button>
          )}
          <input
            ref={picker}
            type="file"
            hidden
            aria-label="Speech model file"
            accept=".bin,.ggml"
            onChange={(e) => {
              const file = e.target.files?.[0];
              e.target.value = '';
              if (file) void chooseModel(file);
            }}
          />
        </div>
      </div>

      <details className="speech__server" open={Boolean(setup?.server)}>
        <summary>Your practice’s own transcription server</summary>
        <p className="small muted">
          A server of your practice that takes recordings at <code>/v1/audio/transcriptions</code>. When it is set,
          recordings go there instead of the model on this computer. The key is kept in Quillon’s data folder and
          never shown again.
        </p>
        <label className="field">
          <span>Server address</span>
          <input value={address} placeholder="https://transcribe.yourpractice.example" onChange={(e) => setAddress(e.target.value)} />
        </label>
        <label className="field">
          <span>Key {setup?.server?.hasKey ? '(a key is stored; leave empty to keep it)' : ''}</span>
          <input type="password" autoComplete="off" value={key} onChange={(e) => setKey(e.target.value)} />
        </label>
        <label className="field">
          <span>Model name on the server</span>
          <input value={serverModel} placeholder="whisper-1" onChange={(e) => setServerModel(e.target.value)} />
        </label>
        <div className="speech__actions">
          <button
            type="button"
            className="btn"
            disabled={busy || !address.trim()}
            onClick={() =>
              void act(
                'The server was not saved',
                'Saving…',
                async () => {
                  const saved = await call('saveTranscriptionServer', { baseAddress: address, key, model: serverModel });
                  setKey('');
                  return saved;
                },
                'Saved. Recordings now go to your practice’s server.',
              )
            }
          >
            Save the server
          </button>
          {setup?.server && (
            <button
              type="button"
              className="btn btn--quiet"
              disabled={busy}
              onClick={() =>
                void act('The server was not removed', 'Removing…', async () => {
                  const removed = await call('removeTranscriptionServer');
                  setAddress('');
                  setServerModel('');
                  return removed;
                }, 'The server was removed.')
              }
            >
              Remove the server
            </button>
          )}
        </div>
      </details>

      {routeLine(setup) && <p className="small speech__route">{routeLine(setup)}</p>}
      {busy && (
        <p className="review" role="status">
          {progress}
        </p>
      )}
      {info && (
        <p className="review" role="status">
          {info}
        </p>
      )}
      {error && (
        <p className="review err" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
