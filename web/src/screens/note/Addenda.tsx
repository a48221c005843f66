// The addenda of a locked note: each shown under the note with its dated title, and the form
// that adds one. The note itself never changes; the core seals each addendum on its own.
import { useEffect, useRef, useState } from 'react';
import { useScreen } from '../../app/context';
import type { Visit } from '../../app/records';
import { call } from '../../app/rpc';
import { failureText } from '../../app/failure';
import { useAction, useLoad } from '../../app/hooks';
import { Feedback, type Message } from './Feedback';

/** The dated titles of a visit's addenda, as the core writes them for the PDF and the text. */
function useAddendumTimes(visit: Visit, dateFormat: string): string[] {
  const stamps = (visit.addenda ?? []).map((a) => a.at);
  const key = stamps.join('|');
  const [times, setTimes] = useState<string[]>(stamps);
  useLoad(
    stamps.length === 0 ? null : () => call('formatTimestamps', { timestamps: stamps, dateFormat }),
    // The stamps are the key: a new array of the same stamps asks nothing again.
    [key, dateFormat],
    setTimes,
    () => setTimes(stamps),
  );
  return times;
}

export function AddendaList({ visit }: { visit: Visit }) {
  const ctx = useScreen();
  const addenda = visit.addenda ?? [];
  const times = useAddendumTimes(visit, ctx.template.dateFormat);
  if (addenda.length === 0) return null;
  return (
    <div className="note__addenda">
      {addenda.map((addendum, i) => (
        <section key={i} className="note__addendum" aria-label={'Addendum ' + (i + 1)}>
          <h2 className="note__heading" id={'addendum-' + (i + 1)} tabIndex={-1}>
            Addendum — {times[i] ?? addendum.at}
            {addendum.author && ' · ' + addendum.author}
          </h2>
          <div className="note__body">{addendum.text}</div>
        </section>
      ))}
    </div>
  );
}

/** "Add an addendum": the button, then the text box with its own feedback line. */
export function AddAddendum({ visit, onAdded }: { visit: Visit; onAdded(visit: Visit): void }) {
  const ctx = useScreen();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  // The action's one line carries its failure or, once it is done, what it did.
  const { busy, error: message, setError: setMessage, run } = useAction<Message>();
  const box = useRef<HTMLTextAreaElement>(null);
  const opener = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (open) box.current?.focus();
  }, [open]);

  async function add() {
    if (!text.trim()) {
      setMessage({ kind: 'error', text: 'Write the addendum first: it cannot be empty.' });
      box.current?.focus();
      return;
    }
    await run(async () => {
      const read = await ctx.store.call('addAddendum', { visitId: visit.id, text, actor: ctx.actor });
      onAdded(read);
      await ctx.reload();
      setText('');
      setOpen(false);
      setMessage({ kind: 'info', text: 'Addendum added and sealed in the record of actions. The note stays locked.' });
      // The new addendum is what to read next.
      window.setTimeout(() => document.getElementById('addendum-' + (read.addenda?.length ?? 0))?.focus(), 0);
    }, (failure) => ({ kind: 'error', text: failureText('The addendum could not be added', failure) }));
  }

  return (
    <div className="addendum-form">
      {!open ? (
        <button
          ref={opener}
          type="button"
          className="btn btn--quiet"
          onClick={() => {
            setMessage(null);
            setOpen(true);
          }}
        >
          Add an addendum
        </button>
      ) : (
        <>
          <label className="field">
            <span>Addendum — dated now and signed {ctx.actor}; the note above stays as it was finalized</span>
            <textarea ref={box} value={text} spellCheck onChange={(e) => setText(e.target.value)} />
          </label>
          <div className="addendum-form__actions">
            <button type="button" className="btn btn--primary" disabled={busy} onClick={() => void add()}>
              Add the addendum
            </button>
            <button
              type="button"
              className="btn btn--quiet"
              disabled={busy}
              onClick={() => {
                setOpen(false);
                setMessage(null);
                window.setTimeout(() => opener.current?.focus(), 0);
              }}
            >
              Cancel
            </button>
          </div>
        </>
      )}
      <Feedback message={message} busy={busy ? 'Adding the addendum…' : null} />
    </div>
  );
}
