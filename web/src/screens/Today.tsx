// The today screen: today's and still open notes, and the first steps for a new workspace.
import { appConfig } from '../app/config';
import { useScreen } from '../app/context';
import { STATUS_LABELS } from './visits';
import { useAction } from '../app/hooks';
import './Today.css';

/** Today on this computer's calendar in the reader's own words: "Monday, December 14". */
function todayHead(today: string): string {
  const [year, month, day] = today.split('-').map(Number);
  const date = new Date(year, month - 1, day);
  return date.toLocaleDateString(undefined, { weekday: 'long', month: 'long', day: 'numeric' }) + '.';
}

export function TodayScreen() {
  const ctx = useScreen();
  const { busy, error, setError, run } = useAction();
  const names = new Map(ctx.patients.map((p) => [p.id, p.name]));
  const listed = ctx.visits
    .filter((v) => v.date === ctx.today || v.status === 'draft')
    .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
  const anyDictated = ctx.visits.some((v) => v.source === 'dictated');
  const first = ctx.patients[0];

  async function recordFirstNote() {
    setError(null);
    if (!first) {
      ctx.go({ view: 'today' });
      ctx.setNewPatientOpen(true);
      return;
    }
    await run(async () => {
      const visit = await ctx.store.call('createVisit', { patientId: first.id, actor: ctx.actor });
      await ctx.reload();
      ctx.go({ view: 'note', visitId: visit.id });
    }, 'The visit could not be started');
  }

  return (
    <section className="screen today" aria-labelledby="today-title">
      <header className="page-head">
        <h1 id="today-title">{todayHead(ctx.today)}</h1>
        {ctx.learned ? (
          <p className="muted">Notes are written in your format.</p>
        ) : (
          <p className="muted">
            Notes use a plain layout until {appConfig.name} learns your format.{' '}
            <button type="button" className="link" onClick={() => ctx.go({ view: 'format' })}>
              Teach it your format
            </button>
          </p>
        )}
      </header>

      {!anyDictated &&
        (ctx.synthetic ? (
          <div className="panel steps">
            <h2>Try it in three steps</h2>
            <ol>
              <li>
                <button type="button" className="link" onClick={() => ctx.go({ view: 'format' })}>
                  Your format
                </button>{' '}
                → use the three sample notes (a Word file, a PDF and a text file).
              </li>
              <li>
                Open{' '}
                {first ? (
                  <button
                    type="button"
                    className="link"
                    onClick={() => ctx.go({ view: 'patient', patientId: first.id })}
                  >
                    {first.name}
                  </button>
                ) : (
                  'a patient'
                )}{' '}
                and start a visit. Record, or use the sample dictation.
              </li>
              <li>Finalize, then start a second visit. The values panel shows visit one's numbers next to today's.</li>
            </ol>
          </div>
        ) : (
          <div className="cta">
            <button type="button" className="btn btn--primary cta__button" disabled={busy} onClick={recordFirstNote}>
              Record your first note.
            </button>
          </div>
        ))}

      {error && (
        <p className="err" role="alert">
          {error}
        </p>
      )}

      {listed.length > 0 && (
        <div className="panel">
          <h2>Today and open notes</h2>
          <table className="fmt-table">
            <tbody>
              {listed.map((v) => (
                <tr key={v.id}>
                  <td>
                    <button type="button" className="link" onClick={() => ctx.go({ view: 'note', visitId: v.id })}>
                      {names.get(v.patientId) ?? ''}
                    </button>
                  </td>
                  <td className="num">
                    Visit {v.visitNumber} · {v.dateText}
                  </td>
                  <td>{STATUS_LABELS[v.status]}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}
