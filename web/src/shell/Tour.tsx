// The first-run tour: a card that points at one place of the frame per step. The layer lets
// clicks through so the user can keep working while it is shown.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { cardPosition, type Rect, type TourStep } from './tour';
import './Tour.css';

interface Props {
  steps: readonly TourStep[];
  onDone(): void;
}

function measure(target: string): Rect | null {
  const element = document.querySelector(`[data-coach="${target}"]`);
  if (!element) return null;
  const r = element.getBoundingClientRect();
  // A target out of sight (the patients' drawer closed in a narrow window) is not pointed at.
  if (r.width === 0 || r.height === 0 || r.right <= 0 || r.left >= window.innerWidth) return null;
  return { top: r.top, left: r.left, bottom: r.bottom, right: r.right, width: r.width, height: r.height };
}

export function Tour({ steps, onDone }: Props) {
  const [index, setIndex] = useState(0);
  const [rect, setRect] = useState<Rect | null>(null);
  const step = steps[index];

  const card = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ width: window.innerWidth, height: window.innerHeight });
  const [cardSize, setCardSize] = useState({ width: 320, height: 190 });

  // Measured per step and again when the window changes size, so the card and the ring stay
  // on their target and inside the window.
  useEffect(() => {
    const update = () => {
      setRect(measure(step.target));
      setView({ width: window.innerWidth, height: window.innerHeight });
    };
    update();
    window.addEventListener('resize', update);
    return () => window.removeEventListener('resize', update);
  }, [step.target, index]);

  // After every render: the card's size follows its text, the window and the type faces, which
  // swap in late; setting the size only when it changed ends the chain at once.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    const box = card.current?.getBoundingClientRect();
    if (box && (box.width !== cardSize.width || box.height !== cardSize.height)) {
      setCardSize({ width: box.width, height: box.height });
    }
  });

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onDone();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onDone]);

  const pos = cardPosition(rect, view.width, view.height, cardSize);
  const last = index === steps.length - 1;

  return (
    <div className="tour" role="dialog" aria-label="Getting started">
      {rect && (
        <div
          className="tour__ring"
          style={{ top: rect.top - 4, left: rect.left - 4, width: rect.width + 8, height: rect.height + 8 }}
        />
      )}
      <div ref={card} className="tour__card" style={{ top: pos.top, left: pos.left }}>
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
