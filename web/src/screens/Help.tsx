import { useState } from 'react';
import { appConfig, maker } from '../app/config';
import type { DamagedRecord } from '../app/records';
import { SpeechSetup } from '../capture/SpeechSetup';
import type { SavedDeliverable } from '../output/deliverables';
import { HELP_STEPS, SHORTCUTS } from './help-content';
import { useAction } from '../app/hooks';
import './Help.css';

interface Props {
  onReplayTour(): void;
  /** Saves the export; `skipped` are the records that cannot be read and were left out. */
  onExport(): Promise<{ saved: SavedDeliverable; skipped: DamagedRecord[] }>;
}

export function Help({ onReplayTour, onExport }: Props) {
  const { busy, error, setError, run } = useAction();
  const [info, setInfo] = useState<string | null>(null);

  function exportAll() {
    setInfo(null);
    return run(async () => {
      const { saved, skipped } = await onExport();
      setInfo(saved.where === 'documents' && saved.path ? 'Saved to ' + saved.path : 'The export was downloaded.');
      if (skipped.length > 0) {
        setError(
          'Left out of the export, as they cannot be read: ' + skipped.map((row) => row.message).join('; ') + '.',
        );
      }
    }, (failure) => {
      console.error('the workspace export failed', failure);
      return 'The records could not be exported.';
    });
  }

  return (
    <article className="help" aria-labelledby="help-title">
      <h1 id="help-title">Help</h1>
      <p className="muted">
        {appConfig.name} · {appConfig.descriptor}
      </p>

      <h2>How it works</h2>
      <ol className="help__steps">
        {HELP_STEPS.map((step) => (
          <li key={step.title}>
            <strong>{step.title}.</strong> {step.body}
          </li>
        ))}
      </ol>

      <h2>Recording</h2>
      <p>
        Quillon records from whatever microphone your computer is set to use, and shows its name while you
        record. If nothing is heard in the first three seconds it stops and tells you, so a visit is never lost
        to a muted or disconnected microphone. Use <em>Test mic</em> to hear yourself back before a visit. You
        can also upload a recording, or type and paste.
      </p>

      <SpeechSetup />

      <h2>Bringing in past notes</h2>
      <p>
        Import past notes reads a folder of PDF, Word and text files, finds each patient, and asks you once per
        patient where to file them. Dates and every number go into the patient's trend, duplicates are merged,
        and everything becomes searchable.
      </p>

      <h2>Your records</h2>
      <p>
        Notes are kept on this computer. Audio is sent for transcription only through Amazon Web Services under
        a business associate agreement, and only when your practice is connected. Every action on a note —
        written, edited, finalized, exported — is kept in a sealed record you can check under{' '}
        <em>Record of actions</em>.
      </p>
      <p>
        <button type="button" className="btn" disabled={busy} onClick={exportAll}>
          Export all records in this workspace
        </button>
      </p>
      {info && (
        <p className="info" role="status">
          {info}
        </p>
      )}
      {error && (
        <p className="err" role="alert">
          {error}
        </p>
      )}

      <h2>Keyboard</h2>
      <table className="keys">
        <tbody>
          {SHORTCUTS.map((s) => (
            <tr key={s.key}>
              <td>
                <kbd>{s.key}</kbd>
              </td>
              <td>{s.description}</td>
            </tr>
          ))}
        </tbody>
      </table>

      <h2>Guides</h2>
      <p>
        <a href="quick-start.pdf" target="_blank" rel="noopener noreferrer">
          Quick-start guide (PDF)
        </a>
      </p>
      <p>
        <button type="button" className="btn" onClick={onReplayTour}>
          Show the tour again
        </button>
      </p>

      <h2>About</h2>
      <p>
        {appConfig.name} {appConfig.version} · {maker.company}, {maker.city}
      </p>
      <p>Support: {maker.supportEmail}</p>
      <p>
        Quillon drafts documentation from what you dictate. You review and sign every note; it does not diagnose
        or give medical advice.
      </p>
    </article>
  );
}
