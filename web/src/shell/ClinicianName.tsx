// The workspace's clinician, named in the top bar: whose actions the record of actions holds and
// who signs the notes and plans. A button opens the one setting, changeable at any time; a
// practice workspace that has no name yet says so, since its record would otherwise name nobody.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import type { Workspace } from '../app/records';
import { call } from '../app/rpc';
import { useAction } from '../app/hooks';
import './ClinicianName.css';

export function ClinicianName({ ws, onChange }: { ws: Workspace; onChange(name: string): void }) {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState(ws.clinician ?? '');
  const { busy, error, setError, run } = useAction();
  const input = useRef<HTMLInputElement>(null);
  const opener = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (open) input.current?.focus();
  }, [open]);

  const close = () => {
    setOpen(false);
    setError(null);
    window.setTimeout(() => opener.current?.focus(), 0);
  };

  async function save(event: FormEvent) {
    event.preventDefault();
    if (!name.trim()) {
      setError('Give your name: it is what the record of actions says.');
      input.current?.focus();
      return;
    }
    await run(async () => {
      const saved = await call('setClinicianName', { wsId: ws.id, name });
      onChange(saved.clinician ?? name.trim());
      close();
    }, 'The name could not be saved');
  }

  return (
    <div className="clinician">
      <button
        ref={opener}
        type="button"
        className={'btn btn--quiet clinician__name' + (ws.clinician ? '' : ' clinician__name--missing')}
        aria-expanded={open}
        aria-controls="clinician-form"
        title="The clinician this workspace's notes and record of actions name"
        onClick={() => (open ? close() : setOpen(true))}
      >
        {ws.clinician ?? 'Name the clinician'}
      </button>
      {open && (
        <form
          id="clinician-form"
          className="clinician__form"
          aria-label="The clinician of this workspace"
          onSubmit={(e) => void save(e)}
          onKeyDown={(e) => e.key === 'Escape' && close()}
        >
          <label className="field">
            <span>Your name, as your notes and the record of actions name you from now on</span>
            <input ref={input} type="text" autoComplete="name" value={name} onChange={(e) => setName(e.target.value)} />
          </label>
          {error && (
            <p className="err" role="alert">
              {error}
            </p>
          )}
          <div className="form__actions">
            <button type="submit" className="btn btn--primary" disabled={busy}>
              Save
            </button>
            <button type="button" className="btn btn--quiet" onClick={close}>
              Cancel
            </button>
          </div>
        </form>
      )}
    </div>
  );
}
