// Stand-ins for the rail, the screens and the inspector until each arrives; they already carry
// the landmarks' content and the tour target the rail owns.
import type { Route } from '../app/context';
import { useScreen } from '../app/context';

const TITLES: Record<Exclude<Route['view'], 'help'>, string> = {
  today: 'Today',
  patient: 'Patient',
  note: 'Note',
  format: 'Your format',
  import: 'Import past notes',
};

export function Placeholder({ route }: { route: Route }) {
  const ctx = useScreen();
  if (route.view === 'help') return null;
  return (
    <section className="screen" aria-labelledby="screen-title">
      <h1 id="screen-title">{TITLES[route.view]}</h1>
      {route.view === 'today' ? (
        <p className="muted">
          {ctx.patients.length === 1 ? '1 patient' : `${ctx.patients.length} patients`} in this workspace ·{' '}
          {ctx.visits.length === 1 ? '1 visit' : `${ctx.visits.length} visits`}
        </p>
      ) : (
        <p className="muted">This screen is on its way.</p>
      )}
    </section>
  );
}

export function PatientRail() {
  const ctx = useScreen();
  return (
    <div className="rail">
      <button
        type="button"
        className={'rail__item' + (ctx.route.view === 'today' ? ' is-active' : '')}
        onClick={() => ctx.go({ view: 'today' })}
      >
        Today
      </button>
      <button
        type="button"
        className={'rail__item' + (ctx.route.view === 'format' ? ' is-active' : '')}
        data-coach="format"
        onClick={() => ctx.go({ view: 'format' })}
      >
        Your format
      </button>
      <button
        type="button"
        className={'rail__item' + (ctx.route.view === 'import' ? ' is-active' : '')}
        onClick={() => ctx.go({ view: 'import' })}
      >
        Import past notes
      </button>
      <h2 className="rail__head">Patients</h2>
      <ul className="rail__list">
        {ctx.patients.map((p) => (
          <li key={p.id}>
            <button
              type="button"
              className={
                'rail__item' +
                (ctx.route.view === 'patient' && ctx.route.patientId === p.id ? ' is-active' : '')
              }
              onClick={() => ctx.go({ view: 'patient', patientId: p.id })}
            >
              <span className="rail__name">{p.name}</span>
              {p.dob && <span className="rail__meta num">{p.dob}</span>}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function Inspector() {
  return (
    <div className="insp">
      <h2 className="insp__head">Values</h2>
      <p className="muted">Open a note to see today's values beside the last visit's.</p>
    </div>
  );
}
