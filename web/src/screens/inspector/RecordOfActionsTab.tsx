// A note's sealed record of actions, newest first, with the result of checking its chain.
import { useState } from 'react';
import { useScreen } from '../../app/context';
import type { AuditEntry, Visit } from '../../app/records';
import type { ResultOf } from '../../app/rpc';
import { failureText } from '../../app/failure';
import { useLoad } from '../../app/hooks';

interface Loaded {
  entries: AuditEntry[];
  check: ResultOf<'verifyChain'>;
}

export function RecordOfActionsTab({ visit }: { visit: Visit }) {
  const ctx = useScreen();
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [error, setError] = useState<string | null>(null);

  useLoad(
    () => {
      setLoaded(null);
      setError(null);
      return Promise.all([
        ctx.store.call('listAuditEntries', { noteId: visit.id }),
        ctx.store.call('verifyChain', { noteId: visit.id }),
      ]);
    },
    [ctx.store, visit.id, visit.updatedAt, ctx.visits],
    ([entries, check]) => setLoaded({ entries, check }),
    (failure) => setError(failureText('The record of actions could not be read', failure)),
  );

  return (
    <div>
      <h3>Record of actions</h3>
      {error ? (
        <p className="err" role="alert">
          {error}
        </p>
      ) : !loaded ? (
        <p className="muted">Checking…</p>
      ) : (
        <>
          {loaded.check.ok ? (
            <p className="chain ok">
              Chain intact — {loaded.entries.length} entries, each sealed to the one before.
            </p>
          ) : (
            <p className="chain err">
              {loaded.check.changed ? 'Record changed: ' : 'Chain broken: '}
              {loaded.check.reason}
            </p>
          )}
          <ul className="audit">
            {[...loaded.entries].reverse().map((entry) => (
              <li key={entry.id}>
                <div>
                  <b>{entry.action.split('-').join(' ')}</b> · {new Date(entry.ts).toLocaleString()}
                </div>
                <div className="muted">
                  {entry.actor}
                  {entry.detail && ' · ' + entry.detail}
                </div>
                <div className="audit__hash muted">{entry.hash.slice(0, 24)}…</div>
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}
