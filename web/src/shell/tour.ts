import { appConfig } from '../app/config';

export interface TourStep {
  target: string;
  title: string;
  body: string;
}

export const TOUR_STEPS: readonly TourStep[] = [
  {
    target: 'format',
    title: 'Start with your format',
    body: 'Upload three of your own past notes. Quillon learns your headings, your order, your wording and how you write your numbers.',
  },
  {
    target: 'record',
    title: 'Talk through the visit',
    body: 'Press Record and dictate the way you normally would. When you stop, the note is written in your format. You can also type or paste.',
  },
  {
    target: 'document',
    title: 'It reads like your note',
    body: 'Every section is editable. Lines that came from your usual wording are marked so you can see them before you sign.',
  },
  {
    target: 'values',
    title: 'Numbers carry forward',
    body: "Range of motion, pain, vitals and strength are pulled out of every note. Visit two shows visit one's numbers beside today's.",
  },
  {
    target: 'finalize',
    title: 'Finalize when it is right',
    body: 'Finalize locks the note and seals it into the record of actions; Export PDF then makes the PDF. Nothing is final until you say so.',
  },
];

export const TOUR_SEEN_KEY = 'velmora.' + appConfig.slug + '.coachmarks.v1';

/** The flag belongs to the program, not a workspace; a failing read counts as not seen. */
export function seen(): boolean {
  try {
    return window.localStorage.getItem(TOUR_SEEN_KEY) === 'done';
  } catch {
    return false;
  }
}

export function markSeen(): void {
  try {
    window.localStorage.setItem(TOUR_SEEN_KEY, 'done');
  } catch {
    // The tour still closes for this run; it comes back at the next start.
  }
}

export function resetSeen(): void {
  try {
    window.localStorage.removeItem(TOUR_SEEN_KEY);
  } catch {
    // nothing to undo
  }
}

export interface Rect {
  top: number;
  left: number;
  bottom: number;
  right: number;
  width: number;
  height: number;
}

/** Where the card goes: under the target, kept inside the window; centred without one. */
export function cardPosition(
  rect: Rect | null,
  viewWidth: number,
  viewHeight: number,
  card: { width: number; height: number } = { width: 320, height: 190 },
) {
  // Inside the window at every size: below the target when it fits, else above it, else as
  // low as the window allows; never past an edge.
  const margin = 12;
  const clamp = (value: number, max: number) => Math.max(margin, Math.min(value, max - margin));
  if (!rect) {
    return {
      top: clamp(viewHeight / 2 - card.height / 2, viewHeight - card.height),
      left: clamp(viewWidth / 2 - card.width / 2, viewWidth - card.width),
    };
  }
  const below = rect.bottom + 10;
  const above = rect.top - 10 - card.height;
  const top = below + card.height <= viewHeight - margin ? below : above >= margin ? above : viewHeight - card.height;
  return { top: clamp(top, viewHeight - card.height), left: clamp(rect.left, viewWidth - card.width) };
}
