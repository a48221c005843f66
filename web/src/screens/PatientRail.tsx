// The patient rail: the three ways into the workspace, search over patients and notes, the
// patient list and the new-patient form.
import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { useScreen } from '../app/context';
import { call, type ResultOf } from '../app/rpc';
import { todayCountText } from './visits';
import { failureText } from '../app/failure';
import { useAction, useLoad } from '../app/hooks';
import './PatientRail.css';

const SHOWN_VISITS = 12;

type Found = ResultOf<'searchRecords'>;

export function PatientRail() {
  const ctx = useScreen();
  const [search, setSearch] = useState('');
  const [found, setFound] = useState<Found | null>(null);
  const [error, setError] = useState<string | null>(null);
  const query = search.trim();
  const searching = query.length >= 2;

  // The core searches; an answer for an older query never replaces a newer one.
  const latest = useRef('');
  useEffect(() => {
    latest.current = query;
    if (!searching) {
      setFound(null);
      return;
    }
    ctx.store
      .call('searchRecords', { query, visitLimit: SHOWN_VISITS })
      .then((answer) => {
        if (latest.current === query) setFound(answer);
      })
      .catch((failure) => {
        if (latest.current === query) setError(failureText('The search did not finish', failure));
      });
    // A reload may have changed what matches, so it searches again.
  }, [query, searching, ctx.store, ctx.visits, ctx.patients]);

  const patientsById = useMemo(() => new Map(ctx.patients.map((p) => [p.id, p])), [ctx.patients]);
  const visitsById = useMemo(() => new Map(ctx.visits.map((v) => [v.id, v])), [ctx.visits]);
  const openPatients = useMemo(
    () => new Set(ctx.visits.filter((v) => v.status === 'draft').map((v) => v.patientId)),
    [ctx.visits],
  );
  const routePatient =
    ctx.route.view === 'patient'
      ? ctx.route.patientId
      : ctx.route.view === 'note'
        ? visitsById.get(ctx.route.visitId)?.patientId
        : undefined;

  const count = todayCountText(ctx.visits, ctx.today);
  const nav = (view: 'today' | 'format' | 'import') => ({
    'aria-current': ctx.route.view === view ? ('page' as const) : undefined,
    className: 'rail__item' + (ctx.route.view === view ? ' is-active' : ''),
    onClick: () => ctx.go({ view }),
  });

  const snippets = useMemo(() => new Map((found?.snippets ?? []).map((s) => [s.visitId, s])), [found]);
  // Patients in the rail's order; visits as the core ranked them (newest first).
  const foundPatients = found ? ctx.patients.filter((p) => found.patientIds.includes(p.id)) : [];
  const foundVisits = found ? found.visitIds.flatMap((id) => visitsById.get(id) ?? []) : [];

  return (
    <div className="rail">
      <div className="rail__group">
        <button type="button" {...nav('today')}>
          <span>Today</span>
          {count && <span className="rail__meta num">{count}</span>}
        </button>
        <button type="button" data-coach="format" {...nav('format')}>
          <span>Your format</span>
          <span className="rail__meta">{ctx.learned ? 'learned' : 'not set'}</span>
        </button>
        <button type="button" {...nav('import')}>
          <span>Import past notes</span>
        </button>
      </div>

      <input
        className="rail__search"
        type="search"
        aria-label="Search patients and notes"
        placeholder="Search patients and notes"
        value={search}
        onChange={(e) => {
          setError(null);
          setSearch(e.target.value);
        }}
      />
      {error && (
        <p className="err rail__err" role="alert">
          {error}
        </p>
      )}

      {searching ? (
        <div className="rail__group" aria-live="polite">
          {found && (
            <>
              <h2 className="rail__title">{foundPatients.length + foundVisits.length} found</h2>
              {foundPatients.map((p) => (
                <button
                  key={p.id}
                  type="button"
                  className="rail__item"
                  onClick={() => ctx.go({ view: 'patient', patientId: p.id })}
                >
                  <span className="rail__name">{p.name}</span>
                </button>
              ))}
              {foundVisits.map((v) => {
                const snippet = snippets.get(v.id);
                return (
                  <button
                    key={v.id}
                    type="button"
                    className="rail__item rail__item--found"
                    onClick={() => ctx.go({ view: 'note', visitId: v.id })}
                  >
                    <span className="rail__found-head">
                      <span className="rail__name">{patientsById.get(v.patientId)?.name ?? ''}</span>
                      <span className="rail__meta num">
                        Visit {v.visitNumber} · {v.dateText}
                      </span>
                    </span>
                    {snippet && (
                      <span className="rail__snippet">
                        {snippet.before}
                        <mark>{snippet.match}</mark>
                        {snippet.after}
                        {snippet.inDictation && <em className="rail__where"> — in the dictation</em>}
                      </span>
                    )}
                  </button>
                );
              })}
            </>
          )}
        </div>
      ) : (
        <div className="rail__group">
          <h2 className="rail__title">Patients</h2>
          {ctx.patients.length === 0 && <p className="muted rail__empty">No patients yet.</p>}
          <ul className="rail__list">
            {ctx.patients.map((p) => {
              const current = routePatient === p.id;
              return (
                <li key={p.id}>
                  <button
                    type="button"
                    aria-current={current ? 'page' : undefined}
                    className={'rail__item' + (current ? ' is-active' : '')}
                    onClick={() => ctx.go({ view: 'patient', patientId: p.id })}
                  >
                    <span className="rail__name">{p.name}</span>
                    {openPatients.has(p.id) && <span className="dot" title="Open note" />}
                  </button>
                </li>
              );
            })}
          </ul>
          {ctx.newPatientOpen ? (
            <NewPatientForm />
          ) : (
            <button type="button" className="btn btn--quiet btn--small rail__add" onClick={() => ctx.setNewPatientOpen(true)}>
              + New patient
            </button>
          )}
        </div>
      )}
    </div>
  );
}

function NewPatientForm() {
  const ctx = useScreen();
  const [name, setName] = useState('');
  const [dob, setDob] = useState('');
  const { busy, error, setError, run } = useAction();
  const [dobExample, setDobExample] = useState('');
  const dateFormat = ctx.template.dateFormat;
  useLoad(() => call('formatDate', { date: '1979-03-14', dateFormat }), [dateFormat], setDobExample, () => undefined);

  async function add(event: FormEvent) {
    event.preventDefault();
    const trimmed = name.trim();
    if (!trimmed || busy) return;
    await run(async () => {
      // An empty date of birth is no date: the record keeps null. A typed one is read by the core.
      let born: string | null = null;
      if (dob.trim()) {
        born = await call('readTypedDate', { text: dob });
        if (!born) {
          setError(`Write the date of birth as ${ctx.template.dateFormat}, for example ${dobExample}.`);
          return;
        }
      }
      const patient = await ctx.store.call('createPatient', born ? { name: trimmed, dob: born } : { name: trimmed });
      setName('');
      setDob('');
      ctx.setNewPatientOpen(false);
      await ctx.reload();
      ctx.go({ view: 'patient', patientId: patient.id });
    }, 'The patient could not be added');
  }

  return (
    <form className="form rail__form" onSubmit={add}>
      <label className="field">
        <span>Patient name</span>
        <input type="text" autoFocus value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="field">
        <span>Date of birth</span>
        {/* A text field: a date field shows today's date until a date is picked, which reads as a
            date of birth nobody entered. The placeholder is the format in use. */}
        <input
          type="text"
          inputMode="numeric"
          autoComplete="off"
          placeholder={ctx.template.dateFormat}
          value={dob}
          onChange={(e) => setDob(e.target.value)}
        />
      </label>
      <div className="form__actions">
        <button type="submit" className="btn btn--primary btn--small" disabled={busy}>
          Add patient
        </button>
        <button type="button" className="btn btn--quiet btn--small" onClick={() => ctx.setNewPatientOpen(false)}>
          Cancel
        </button>
      </div>
      {error && (
        <p className="err" role="alert">
          {error}
        </p>
      )}
    </form>
  );
}
