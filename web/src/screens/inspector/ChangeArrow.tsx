// A change between two values as the core judged it: glyph, signed delta, and whether it
// matters clinically (better, worse) or stays within normal variation. Strength is graded, not
// measured: its change is told in grade steps ("▲ one grade step"), never as a decimal.
import type { Change } from '../../app/contract.gen';

function signed(delta: number): string {
  return delta > 0 ? '+' + delta : String(delta);
}

// The grades of manual muscle testing in order; 5 has no minus on this scale, so 4+ to 5 is one
// step.
const GRADES = ['0', '1', '2-', '2', '2+', '3-', '3', '3+', '4-', '4', '4+', '5'];

function gradeIndex(display: string | null | undefined): number {
  const grade = /^\s*([0-5])\s*([+-])?/.exec(display ?? '');
  if (!grade) return -1;
  return GRADES.indexOf(grade[1] + (grade[2] ?? ''));
}

const NUMBER_WORDS = ['no', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten', 'eleven'];

/** "one grade step", "two grade steps"; null when the values are not both grades. */
export function gradeSteps(from: string | null | undefined, to: string | null | undefined): string | null {
  const a = gradeIndex(from);
  const b = gradeIndex(to);
  if (a < 0 || b < 0) return null;
  const steps = Math.abs(b - a);
  return NUMBER_WORDS[steps] + (steps === 1 ? ' grade step' : ' grade steps');
}

export function ChangeArrow({
  change,
  from,
  to,
}: {
  change: Change;
  /** For strength: the two grades as shown ("4+/5", "5/5"), told apart in grade steps. */
  from?: string | null;
  to?: string | null;
}) {
  // A change too small to count looks alike for every measure: "≈" and the amount, muted, with
  // the core's reason beside the row (see WhyLine).
  const within = change.delta !== 0 && !change.meaningful;
  const glyph = within ? '≈' : change.delta > 0 ? '▲' : change.delta < 0 ? '▼' : '=';
  const steps = from !== undefined || to !== undefined ? gradeSteps(from, to) : null;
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
