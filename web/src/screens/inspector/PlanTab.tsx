// The next-visit plan of an open visit: suggested by the core, edited and approved here.
import { useEffect, useRef, useState } from 'react';
import { useScreen } from '../../app/context';
import type { Visit } from '../../app/records';
import { useAction } from '../../app/hooks';

export function PlanTab({ visit }: { visit: Visit }) {
  const ctx = useScreen();
  const plan = visit.plan;
  const [text, setText] = useState(plan?.text ?? '');
  const { busy, error, run } = useAction();
  // After Approve the textarea turns read-only and the buttons go: focus moves to the line that
  // says it is approved, and by whom.
  const status = useRef<HTMLSpanElement>(null);
  const focusStatus = useRef(false);
  useEffect(() => setText(plan?.text ?? ''), [plan?.text, visit.id]);

  const act = (action: () => Promise<unknown>, what: string) =>
    run(async () => {
      await action();
      await ctx.reload();
    }, what);
  const suggest = () =>
    act(() => ctx.store.call('draftPlan', { visitId: visit.id, actor: ctx.actor }), 'The plan could not be suggested');
  const save = (approve: boolean) => {
    focusStatus.current = approve;
    return act(
      () => ctx.store.call('savePlan', { visitId: visit.id, text, approve, actor: ctx.actor }),
      'The plan could not be saved',
    );
  };

  const approved = plan?.status === 'approved';
  useEffect(() => {
    if (approved && focusStatus.current) {
      focusStatus.current = false;
      status.current?.focus();
    }
  }, [approved]);
  return (
    <div className="plan">
      <h3>Plan for the next visit</h3>
      {!plan ? (
        <>
          <p className="muted">Suggested from this patient's notes and numbers once the note is written.</p>
          <button type="button" className="btn" disabled={busy || visit.sections.length === 0} onClick={suggest}>
            Suggest a plan
          </button>
        </>
      ) : (
        <>
          <span className="label" ref={status} tabIndex={-1}>
            {approved && plan.approvedAt
              ? 'Approved ' +
                new Date(plan.approvedAt).toLocaleDateString(undefined, { dateStyle: 'short' }) +
                (plan.approvedBy ? ' by ' + plan.approvedBy : '')
              : 'Draft — for your approval'}
          </span>
          <textarea
            aria-label="Plan for the next visit"
            value={text}
            readOnly={approved}
            onChange={(e) => setText(e.target.value)}
          />
          {!approved && (
            <div className="plan__actions">
              <button type="button" className="btn btn--primary" disabled={busy} onClick={() => save(true)}>
                Approve plan
              </button>
              <button type="button" className="btn" disabled={busy} onClick={() => save(false)}>
                Save changes
              </button>
              <button type="button" className="btn btn--quiet" disabled={busy} onClick={suggest}>
                Suggest again
              </button>
            </div>
          )}
          <p className="muted">Why these suggestions:</p>
          <ul className="muted plan__basis">
            {plan.basis.map((line, i) => (
              <li key={i}>{line}</li>
            ))}
          </ul>
          <p className="muted">Suggestions only. Clinical decisions are yours; nothing here is a diagnosis.</p>
        </>
      )}
      {error && (
        <p className="err" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
