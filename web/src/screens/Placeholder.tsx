// Stand-ins for the screens still to come.
import { useState } from 'react';
import type { Route } from '../app/context';
import { Recorder } from '../capture/Recorder';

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
      {route.view === 'note' && <RecorderStandIn />}
    </section>
  );
}

// Until the note screen arrives, the recorder is shown on its route so it can be tried out.
function RecorderStandIn() {
  const [recorded, setRecorded] = useState<string | null>(null);
  return (
    <div style={{ maxWidth: 760, marginTop: 18 }}>
      <Recorder
        disabled={false}
        liveTextAllowed={false}
        onAudio={(audio, seconds) => setRecorded(`Recorded ${seconds.toFixed(1)} s of ${audio.type} (${audio.size} bytes).`)}
      />
      {recorded && (
        <p className="review" role="status">
          {recorded}
        </p>
      )}
    </div>
  );
}
