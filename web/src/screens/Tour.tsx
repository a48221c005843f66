// The first-run tour: a card that points at one place of the frame per step. The layer lets
// clicks through so the user can keep working while it is shown.
import { useEffect, useState } from 'react';
import { cardPosition, type Rect, type TourStep } from './tour';

interface Props {
  steps: readonly TourStep[];
  onDone(): void;
}

function measure(target: string): Rect | null {
  const element = document.querySelector(`[data-coach="${target}"]`);
  if (!element) return null;
  const r = element.getBoundingClientRect();
  return { top: r.top, left: r.left, bottom: r.bottom, right: r.right, width: r.width, height: r.height };
}

export function Tour({ steps, onDone }: Props) {
  const [index, setIndex] = useState(0);
  const [rect, setRect] = useState<Rect | null>(null);
  const step = steps[index];

  // Measured once per step: the highlight does not follow later layout changes.
  useEffect(() => {
    setRect(measure(step.target));
  }, [step.target, index]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onDone();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onDone]);

  const pos = cardPosition(rect, window.innerWidth, window.innerHeight);
  const last = index === steps.length - 1;

  return (
    <div className="tour" role="dialog" aria-label="Getting started">
      {rect && (
        <div
          className="tour__ring"
          style={{ top: rect.top - 4, left: rect.left - 4, width: rect.width + 8, height: rect.height + 8 }}
        />
      )}
      <div className="tour__card" style={{ top: pos.top, left: pos.left }}>
        <p className="tour__count">
          {index + 1} of {steps.length}
        </p>
        <h2 className="tour__title">{step.title}</h2>
        <p className="tour__body">{step.body}</p>
        <div className="tour__actions">
          <button type="button" className="btn" onClick={onDone}>
            Done
          </button>
          {!last && (
            <button type="button" className="btn btn--primary" onClick={() => setIndex(index + 1)}>
              Next
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
