// A measure's course as a small line: 120 × 28, lowest value at the bottom, points evenly apart.
import type { MeasureSeries } from '../../app/contract.gen';

const WIDTH = 120;
const HEIGHT = 28;

/** The points' coordinates, written with one decimal as the polyline takes them. */
export function sparklinePoints(values: number[]): { x: number; y: number }[] {
  const min = Math.min(...values);
  const max = Math.max(...values);
  const span = max - min || 1;
  const n = values.length;
  return values.map((value, i) => ({ x: 4 + (i * 112) / (n - 1), y: 24 - ((value - min) / span) * 20 }));
}

export function Sparkline({ series, highlight }: { series: MeasureSeries; highlight?: string }) {
  if (series.points.length < 2) {
    return (
      <svg className="spark" width={WIDTH} height={HEIGHT} viewBox={`0 0 ${WIDTH} ${HEIGHT}`} aria-hidden="true">
        <circle cx={60} cy={14} r={2.5} fill="var(--gold)" />
      </svg>
    );
  }
  // For blood pressure `value` is the systolic figure, so the line follows it.
  const points = sparklinePoints(series.points.map((p) => p.value));
  const name = series.label + ': ' + series.points.map((p) => p.display).join(', ');
  return (
    <svg className="spark" width={WIDTH} height={HEIGHT} viewBox={`0 0 ${WIDTH} ${HEIGHT}`} role="img" aria-label={name}>
      <polyline
        points={points.map((p) => p.x.toFixed(1) + ',' + p.y.toFixed(1)).join(' ')}
        fill="none"
        stroke="var(--ink-3)"
        strokeWidth={1.2}
      />
      {points.map((p, i) => {
        const lit = series.points[i].visitId === highlight;
        return (
          <circle
            key={i}
            cx={p.x.toFixed(1)}
            cy={p.y.toFixed(1)}
            r={lit ? 3 : 2}
            fill={lit ? 'var(--gold)' : 'var(--ink-3)'}
            data-highlight={lit ? 'true' : undefined}
          />
        );
      })}
    </svg>
  );
}
