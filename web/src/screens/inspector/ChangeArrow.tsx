// A change between two values as the core judged it: glyph, signed delta, and whether it
// matters clinically (better, worse) or stays within normal variation. Strength is graded, not
// measured: the core tells its change in grade steps ("▲ one grade step"), never as a decimal.
import type { Change } from '../../app/contract.gen';

function signed(delta: number): string {
  return delta > 0 ? '+' + delta : String(delta);
}

export function ChangeArrow({
  change,
  from,
  to,
}: {
  change: Change;
  /** For strength: the two grades as shown ("4+/5", "5/5"), named in the tooltip. */
  from?: string | null;
  to?: string | null;
}) {
  // A change too small to count looks alike for every measure: "≈" and the amount, muted, with
  // the core's reason beside the row (see WhyLine).
  const within = change.delta !== 0 && !change.meaningful;
  const glyph = within ? '≈' : change.delta > 0 ? '▲' : change.delta < 0 ? '▼' : '=';
  // The core tells a strength change in grade steps ("one grade step").
  const steps = change.steps ?? null;
  const amount = steps ?? signed(change.delta);
  const text = glyph + ' ' + (change.delta === 0 ? '' : amount);
  const style = within
    ? 'within'
    : change.dir === 'better'
      ? 'better'
      : change.dir === 'worse'
        ? 'worse'
        : change.dir === 'same'
          ? 'same'
          : 'changed';
  const tip =
    change.dir === 'same'
      ? 'No change'
      : (steps && from && to ? from + ' → ' + to + ', ' + steps : amount) + (change.why ? ` (${change.why})` : '');
  return (
    <span className={'arrow ' + style} title={tip}>
      {text}
    </span>
  );
}

/** Why a change does not count, in the core's words; nothing for a change that counts. */
export function WhyLine({ change }: { change: Change | null | undefined }) {
  if (!change?.why) return null;
  return <span className="arrow__why">{change.why}</span>;
}
