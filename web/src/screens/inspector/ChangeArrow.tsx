// A change between two values as the core judged it: glyph, signed delta, and whether it
// matters clinically (better, worse) or stays within normal variation.
import type { Change } from '../../app/contract.gen';

function signed(delta: number): string {
  return delta > 0 ? '+' + delta : String(delta);
}

export function ChangeArrow({ change }: { change: Change }) {
  const glyph = change.delta > 0 ? '▲' : change.delta < 0 ? '▼' : '=';
  const text = glyph + ' ' + (change.delta === 0 ? '' : signed(change.delta));
  const style =
    change.dir === 'better' && change.meaningful
      ? 'better'
      : change.dir === 'worse' && change.meaningful
        ? 'worse'
        : change.dir === 'same'
          ? 'same'
          : 'changed';
  const tip =
    change.dir === 'same'
      ? 'No change'
      : signed(change.delta) + (change.meaningful ? '' : ' (within normal variation)');
  return (
    <span className={'arrow ' + style} title={tip}>
      {text}
    </span>
  );
}
