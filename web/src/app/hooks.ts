// The hooks every screen uses for work that answers later than it was asked. An answer is
// applied only while the component that asked is still mounted and its question is still the
// newest one: a late answer never overwrites a newer one or reaches a screen that has gone.
import { useCallback, useEffect, useRef, useState, type DependencyList } from 'react';
import { failureText } from './failure';

/**
 * Runs `load` on mount and whenever one of `keys` changes, and hands its answer to `then` and
 * its failure to `failed`. A `load` of null asks nothing this time; a `load` that answers at
 * once (not a promise) is handed over at once. Answers to an earlier run, and any answer after
 * the component has unmounted, are dropped.
 */
export function useLoad<T>(
  load: (() => T | Promise<T>) | null,
  keys: DependencyList,
  then: (data: T) => void,
  failed?: (failure: unknown) => void,
): void {
  useEffect(() => {
    if (!load) return;
    const answer = load();
    if (!(answer instanceof Promise)) {
      then(answer);
      return;
    }
    let live = true;
    answer.then(
      (data) => live && then(data),
      (failure) => live && failed?.(failure),
    );
    return () => {
      live = false;
    };
    // The caller names what the question depends on; the callbacks are read at each run.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, keys);
}

/**
 * `useLoad` kept in state: the newest answer, or the error line (`what` and the reason) when
 * the read failed. The last answer stays shown while the next one is asked.
 */
export function useLoaded<T>(
  load: () => Promise<T>,
  keys: DependencyList,
  what: string,
): { data: T | null; error: string | null } {
  const [state, setState] = useState<{ data: T | null; error: string | null }>({ data: null, error: null });
  useLoad(
    load,
    keys,
    (data) => setState({ data, error: null }),
    (failure) => setState({ data: null, error: failureText(what, failure) }),
  );
  return state;
}

/** An action the clinician started: whether it is under way, and what stopped it. */
export interface Action<E> {
  busy: boolean;
  error: E | null;
  setError(error: E | null): void;
  /**
   * Clears the error, marks the action busy while `work` runs, and turns a failure into the
   * error: `failed` as the line's opening words, or a function that writes the error. Resolves
   * to whether the work succeeded. Nothing is set once the component has unmounted.
   */
  run(work: () => Promise<void>, failed: string | ((failure: unknown) => E)): Promise<boolean>;
}

export function useAction<E = string>(): Action<E> {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<E | null>(null);
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const run = useCallback(async (work: () => Promise<void>, failed: string | ((failure: unknown) => E)) => {
    setBusy(true);
    setError(null);
    try {
      await work();
      return true;
    } catch (failure) {
      if (mounted.current) setError(typeof failed === 'string' ? (failureText(failed, failure) as E) : failed(failure));
      return false;
    } finally {
      if (mounted.current) setBusy(false);
    }
  }, []);
  return { busy, error, setError, run };
}
