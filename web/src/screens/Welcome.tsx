import { useState, type FormEvent } from 'react';
import { appConfig } from '../app/config';
import type { DamagedRecord, Workspace } from '../app/records';
import { useAction } from '../app/hooks';
import { workspaceLabel } from '../app/workspaces';
import { redeemSignInLink, startSignUp } from '../capture/service';
import './Welcome.css';

interface Props {
  workspaces: Workspace[];
  /** Workspace records that cannot be read: named, so a missing workspace is not a mystery. */
  damaged: DamagedRecord[];
  linkError: string | null;
  onOpenListed(id: string): Promise<void>;
  onOpenSynthetic(): Promise<void>;
  onOpenPractice(accountId: string, email: string): Promise<void>;
  onCreateLocal(name: string, clinician: string): Promise<void>;
  onJoinShared(name: string, postgres: string): Promise<void>;
}

// Which form an error belongs to: it is shown beside that form, where the eye already is.
type Place = 'list' | 'start' | 'local' | 'shared' | 'look';
type Placed = { place: Place; text: string };

const UNREACHABLE = 'Could not reach the sign-up service. Check the connection and try again.';
const REFUSED = 'That did not go through. Check the email address and try again.';
const LINK_FAILED = 'That link did not work.';
const OPEN_FAILED = 'That workspace could not be opened.';
const CREATE_FAILED = 'The workspace could not be created on this computer.';
const JOIN_FAILED = 'Could not join the shared records.';

export function Welcome({
  workspaces,
  damaged,
  linkError,
  onOpenListed,
  onOpenSynthetic,
  onOpenPractice,
  onCreateLocal,
  onJoinShared,
}: Props) {
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [practice, setPractice] = useState('');
  const [seats, setSeats] = useState<'1-2' | '3+'>('1-2');
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [pasted, setPasted] = useState('');
  const [localName, setLocalName] = useState('');
  const [clinicianName, setClinicianName] = useState('');
  const [sharedName, setSharedName] = useState('');
  const [connection, setConnection] = useState('');
  const { busy, error, setError: setErrorAt, run: runAction } = useAction<Placed>();
  const setError = (text: string | null, place: Place = 'start') => setErrorAt(text ? { place, text } : null);
  const at = (place: Place, text: string): Placed => ({ place, text });

  async function signUp(event: FormEvent) {
    event.preventDefault();
    // Every failure is answered inside: the service unreachable is a sentence of its own.
    await runAction(async () => {
      const ref = new URL(window.location.href).searchParams.get('ref');
      let result;
      try {
        result = await startSignUp({ name, email, practice, seats, ref });
      } catch {
        result = { ok: false, reason: 'unreachable' };
      }
      if (result.ok) setSentTo(email);
      else setError(result.reason === 'unreachable' ? UNREACHABLE : REFUSED);
    }, () => at('start', REFUSED));
  }

  async function openLink(event: FormEvent) {
    event.preventDefault();
    await runAction(async () => {
      const result = await redeemSignInLink(pasted);
      if (result.ok) await onOpenPractice(result.accountId, result.email ?? '');
      else setError(result.reason || LINK_FAILED);
    }, (failure) => {
      console.error('the pasted link could not be used', failure);
      return at('start', LINK_FAILED);
    });
  }

  async function run(place: Place, action: () => Promise<void>, failed = OPEN_FAILED) {
    await runAction(action, (failure) => {
      console.error('opening a workspace failed', failure);
      // The core's reason is the clinician's to read when it is one they can act on (a name
      // already in use); anything else stays the plain sentence.
      const reason = failure instanceof Error && /already exists/.test(failure.message) ? ' ' + failure.message : '';
      return at(place, failed + reason);
    });
  }

  function createLocal(event: FormEvent) {
    event.preventDefault();
    const trimmed = localName.trim();
    if (!trimmed || !clinicianName.trim()) return;
    void run('local', () => onCreateLocal(trimmed, clinicianName.trim()), CREATE_FAILED);
  }

  // The core's own words say what stands in the way (no password set up, the server not
  // reachable, TLS needed), so they are shown as they come.
  async function joinShared(event: FormEvent) {
    event.preventDefault();
    const trimmed = sharedName.trim();
    if (!trimmed || !connection.trim()) return;
    await runAction(
      () => onJoinShared(trimmed, connection.trim()),
      (failure) => {
        const message = failure instanceof Error ? failure.message : String(failure);
        return at('shared', message ? 'Could not join the shared records: ' + message : JOIN_FAILED);
      },
    );
  }

  const errorAt = (place: Place) => {
    const text = error?.place === place ? error.text : place === 'start' && !error ? linkError : null;
    return (
      text && (
        <p className="err" role="alert">
          {text}
        </p>
      )
    );
  };

  return (
    <div className="welcome-page">
      <main className="welcome">
        <img
          className="welcome__lockup"
          src="quillon-lockup.svg"
          width={260}
          alt={`${appConfig.name} — ${appConfig.descriptor}`}
        />
        <h1>Talk for ninety seconds. Get back the note you would have typed.</h1>
        <p className="lede">
          {appConfig.name} learns your note format from three of your own past notes, writes every visit
          in it, and keeps each patient's numbers side by side from visit to visit.
        </p>

        {(workspaces.length > 0 || damaged.length > 0) && (
          <section className="choice" aria-labelledby="welcome-open">
            <h2 id="welcome-open">Open a workspace</h2>
            <div className="choice__list">
              {workspaces.map((ws) => (
                <button
                  key={ws.id}
                  type="button"
                  className="btn choice__item"
                  disabled={busy}
                  onClick={() => run('list', () => onOpenListed(ws.id))}
                >
                  {workspaceLabel(ws)}
                </button>
              ))}
            </div>
            {damaged.length > 0 && (
              <div className="damaged" role="alert">
                <p className="err">
                  {damaged.length === 1
                    ? 'One workspace cannot be read, so it is not listed.'
                    : damaged.length + ' workspaces cannot be read, so they are not listed.'}{' '}
                  Their notes stay on this computer, untouched.
                </p>
                {damaged.map((row) => (
                  <p key={row.id} className="muted">
                    {row.message}.
                  </p>
                ))}
              </div>
            )}
            {errorAt('list')}
          </section>
        )}

        <section className="box" aria-labelledby="welcome-start">
          <h2 id="welcome-start">Start</h2>
          {sentTo === null ? (
            <form className="form" onSubmit={signUp}>
              <div className="form__row">
                <label className="field">
                  <span>Your name</span>
                  <input type="text" required value={name} onChange={(e) => setName(e.target.value)} />
                </label>
                <label className="field">
                  <span>Work email</span>
                  <input type="email" required value={email} onChange={(e) => setEmail(e.target.value)} />
                </label>
              </div>
              <div className="form__row">
                <label className="field">
                  <span>Practice name</span>
                  <input type="text" required value={practice} onChange={(e) => setPractice(e.target.value)} />
                </label>
                <label className="field">
                  <span>Clinicians</span>
                  <select value={seats} onChange={(e) => setSeats(e.target.value as '1-2' | '3+')}>
                    <option value="1-2">1 or 2</option>
                    <option value="3+">3 or more</option>
                  </select>
                </label>
              </div>
              <div className="form__actions">
                <button type="submit" className="btn btn--primary" disabled={busy}>
                  Send my link
                </button>
              </div>
            </form>
          ) : (
            <p className="sent">
              We sent a link to <strong>{sentTo}</strong>. Open it on this computer, or paste it below.
            </p>
          )}
          <form className="form form--paste" onSubmit={openLink}>
            <label className="field">
              <span>Already have the link? Paste it here</span>
              <input type="text" value={pasted} onChange={(e) => setPasted(e.target.value)} />
            </label>
            <div className="form__actions">
              <button type="submit" className="btn" disabled={busy || pasted === ''}>
                Open my workspace
              </button>
            </div>
          </form>
          {errorAt('start')}
        </section>

        <section className="box" aria-labelledby="welcome-local">
          <h2 id="welcome-local">Without an account</h2>
          <p>
            A practice workspace kept on this computer alone. Everything works in it except sending recordings
            for transcription, which needs an account.
          </p>
          <form className="form" onSubmit={createLocal}>
            <label className="field">
              <span>Practice name</span>
              <input type="text" value={localName} onChange={(e) => setLocalName(e.target.value)} />
            </label>
            <label className="field">
              <span>Your name, as your notes and the record of actions will name you</span>
              <input
                type="text"
                autoComplete="name"
                placeholder="e.g. Dr. Mara Lane, DC"
                value={clinicianName}
                onChange={(e) => setClinicianName(e.target.value)}
              />
            </label>
            <div className="form__actions">
              <button type="submit" className="btn" disabled={busy || localName.trim() === '' || clinicianName.trim() === ''}>
                Use {appConfig.name} on this computer only
              </button>
            </div>
          </form>
          {errorAt('local')}
        </section>

        <section className="box" aria-labelledby="welcome-shared">
          <h2 id="welcome-shared">A practice on several computers</h2>
          <p>
            One set of records that every computer of the practice reads and writes, kept in the practice's
            PostgreSQL database. The password comes from the computer's pgpass file and is never kept here.
          </p>
          <form className="form" onSubmit={joinShared}>
            <label className="field">
              <span>Practice name</span>
              <input type="text" value={sharedName} onChange={(e) => setSharedName(e.target.value)} />
            </label>
            <label className="field">
              <span>Database</span>
              <input
                type="text"
                spellCheck={false}
                autoComplete="off"
                placeholder="host=records.local dbname=quillon user=frontdesk"
                value={connection}
                onChange={(e) => setConnection(e.target.value)}
              />
            </label>
            <div className="form__actions">
              <button
                type="submit"
                className="btn"
                disabled={busy || sharedName.trim() === '' || connection.trim() === ''}
              >
                Join your practice's shared records
              </button>
            </div>
          </form>
          {errorAt('shared')}
        </section>

        <section className="box" aria-labelledby="welcome-look">
          <h2 id="welcome-look">Look around first</h2>
          <p>A workspace with one made-up patient, so you can try every step without touching a real record.</p>
          <button type="button" className="btn" disabled={busy} onClick={() => run('look', onOpenSynthetic)}>
            Open the Synthetic records workspace
          </button>
          {errorAt('look')}
        </section>
      </main>
      <p className="welcome-foot">Powered by Velmora</p>
    </div>
  );
}
