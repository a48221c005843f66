// The patient screen: one patient's visits, and the way to start or continue a visit.
import { useScreen } from '../app/context';
import { STATUS_LABELS, fileName, newestFirst } from './visits';
import { useAction } from '../app/hooks';

export function PatientScreen({ patientId }: { patientId: string }) {
  const ctx = useScreen();
  const { busy, error, run } = useAction();
  const patient = ctx.patients.find((p) => p.id === patientId);
  if (!patient) return null;

  const visits = ctx.visits.filter((v) => v.patientId === patientId).sort(newestFirst);
  const open = visits.find((v) => v.status === 'draft');

  const startVisit = () =>
    run(async () => {
      const visit = await ctx.store.call('createVisit', { patientId, actor: ctx.actor });
      await ctx.reload();
      ctx.go({ view: 'note', visitId: visit.id });
    }, 'The visit could not be started');

  return (
    <section className="screen" aria-labelledby="patient-title">
      <header className="page-head">
        <h1 id="patient-title">{patient.name}</h1>
        <p className="muted">
          {patient.dobText && 'Born ' + patient.dobText + ' · '}
          {visits.length} {visits.length === 1 ? 'visit' : 'visits'} on record
          {patient.source === 'imported' && ' · brought in from past notes'}
        </p>
      </header>

      <div className="panel">
        <div className="panel__head">
          <h2>Visits</h2>
          {open ? (
            <button type="button" className="btn btn--primary" onClick={() => ctx.go({ view: 'note', visitId: open.id })}>
              Continue open note
            </button>
          ) : (
            <button type="button" className="btn btn--primary" disabled={busy} onClick={startVisit}>
              Start visit {visits.length + 1}
            </button>
          )}
        </div>
        {error && (
          <p className="err" role="alert">
            {error}
          </p>
        )}
        {visits.length === 0 ? (
          <p className="muted">No visits yet. Start the first one, or bring in past notes with Import.</p>
        ) : (
          <table className="fmt-table">
            <thead>
              <tr>
                <th scope="col">Visit</th>
                <th scope="col">Date</th>
                <th scope="col">Status</th>
                <th scope="col">Values</th>
              </tr>
            </thead>
            <tbody>
              {visits.map((v) => (
                <tr key={v.id}>
                  <td>
                    <button type="button" className="link" onClick={() => ctx.go({ view: 'note', visitId: v.id })}>
                      Visit {v.visitNumber}
                    </button>
                  </td>
                  <td className="num">{v.dateText}</td>
                  <td>
                    {STATUS_LABELS[v.status]}
                    {v.file && ' · ' + fileName(v.file)}
                  </td>
                  <td className="num">{v.valueCount}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
    </section>
  );
}
