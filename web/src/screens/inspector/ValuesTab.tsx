// The values tab: a patient's trend, or an open visit's values beside the visit before it.
import { memo } from 'react';
import { useScreen } from '../../app/context';
import type { ResultOf } from '../../app/rpc';
import { useLoaded } from '../../app/hooks';
import { ChangeArrow, WhyLine } from './ChangeArrow';
import { Sparkline } from './Sparkline';

type Trend = ResultOf<'patientTrend'>;
type VisitValues = ResultOf<'visitSeries'>;

const READ_FAILED = 'The values could not be read';

export function PatientValues({ patientId }: { patientId: string }) {
  const ctx = useScreen();
  const { data, error } = useLoaded(() => ctx.store.call('patientTrend', { patientId }), [ctx.store, patientId, ctx.visits], READ_FAILED);
  if (error) return <p className="err" role="alert">{error}</p>;
  if (!data) return null;
  return (
    <section className="trend" aria-label="Trend">
      <h3>Trend</h3>
      {data.length === 0 ? (
        <p className="muted">No values yet. They appear as soon as a note mentions them.</p>
      ) : (
        data.map((row) => <TrendRow key={row.series.key} row={row} />)
      )}
    </section>
  );
}

// Memoised: a hundred visits make a hundred points per line, drawn again only when the line changes.
const TrendRow = memo(function TrendRow({
  row,
  highlight,
  course = true,
}: {
  row: Trend[number];
  highlight?: string;
  course?: boolean;
}) {
  const { series, change } = row;
  return (
    <div className="trend__row">
      <div>
        <div className="trend__label">
          {series.label}
          {course && change && (
            <>
              {' '}
              {series.kind === 'strength' && series.points.length > 1 ? (
                <ChangeArrow
                  change={change}
                  from={series.points[0].display}
                  to={series.points[series.points.length - 1].display}
                />
              ) : (
                <ChangeArrow change={change} />
              )}
            </>
          )}
        </div>
        <div className="trend__points muted num">{series.points.map((p) => p.display).join(' → ')}</div>
        {course && <WhyLine change={change} />}
      </div>
      <Sparkline series={series} highlight={highlight} />
    </div>
  );
});

// One row object per series, so a memoised row sees the same row while its series stays.
const trendRows = new WeakMap<Trend[number]['series'], Trend[number]>();
function rowOf(series: Trend[number]['series']): Trend[number] {
  let row = trendRows.get(series);
  if (!row) trendRows.set(series, (row = { series, change: null }));
  return row;
}

export function VisitValuesTab({ visitId }: { visitId: string }) {
  const ctx = useScreen();
  const open = ctx.visits.find((v) => v.id === visitId);
  const { data, error } = useLoaded<VisitValues>(
    () => ctx.store.call('visitSeries', { visitId }),
    [ctx.store, visitId, open?.updatedAt, ctx.visits],
    READ_FAILED,
  );
  if (error) return <p className="err" role="alert">{error}</p>;
  if (!data) return null;
  const previous = ctx.visits.find((v) => v.id === data.previousVisitId);
  const trending = data.series.filter((s) => s.points.length > 1);

  return (
    <>
      <h3>Values this visit</h3>
      <p className="muted">
        {previous
          ? 'Beside visit ' + previous.visitNumber + ', ' + previous.dateText + '.'
          : 'First visit on record — nothing to compare yet.'}
      </p>
      {data.rows.length === 0 ? (
        <p className="muted">No values in this note yet.</p>
      ) : (
        <table className="cmp">
          <thead>
            <tr>
              <th scope="col" className="lbl">
                Measure
              </th>
              <th scope="col" className="v">
                {previous ? 'Visit ' + previous.visitNumber : ''}
              </th>
              <th scope="col" className="v">
                {/* "Today" only for today's visit: an imported or earlier visit is headed by its date. */}
                {!open || open.date === ctx.today ? 'Today' : open.dateText}
              </th>
              <th scope="col" />
            </tr>
          </thead>
          <tbody>
            {data.rows.map((row, i) => (
              <tr key={row.key + i}>
                <td className="lbl">
                  {row.label}
                  <WhyLine change={row.change} />
                </td>
                <td className="v muted num">{row.previousDisplay ?? '—'}</td>
                <td className="v num">
                  <b>{row.display}</b>
                </td>
                <td className="v">
                  {row.change &&
                    (row.kind === 'strength' ? (
                      <ChangeArrow change={row.change} from={row.previousDisplay} to={row.display} />
                    ) : (
                      <ChangeArrow change={row.change} />
                    ))}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <section className="trend" aria-label="Trend">
        <h3>Trend</h3>
        {trending.length === 0 ? (
          <p className="muted">The trend line appears from the second visit.</p>
        ) : (
          trending.map((series) => (
            <TrendRow key={series.key} row={rowOf(series)} highlight={visitId} course={false} />
          ))
        )}
      </section>
    </>
  );
}
