// Stand-ins for the screens still to come.
import type { Route } from '../app/context';

const TITLES: Record<Exclude<Route['view'], 'help'>, string> = {
  today: 'Today',
  patient: 'Patient',
  note: 'Note',
  format: 'Your format',
  import: 'Import past notes',
};

export function Placeholder({ route }: { route: Route }) {
  if (route.view === 'help') return null;
  return (
    <section className="screen" aria-labelledby="screen-title">
      <h1 id="screen-title">{TITLES[route.view]}</h1>
      <p className="muted">This screen is on its way.</p>
    </section>
  );
}
