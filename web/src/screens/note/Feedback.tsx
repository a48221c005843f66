// The feedback of one action, shown right under the controls that caused it. The status region
// is always there, so that assistive technology announces what is written into it; an error is
// an alert, announced as it appears.
import type { ReactNode } from 'react';

export type Message = { kind: 'info' | 'error'; text: string };

export function Feedback({
  message,
  info: infoText,
  error: errorText,
  busy,
  onCancel,
  children,
}: {
  /** One message, information or error; or give `info` and `error` apart. */
  message?: Message | null;
  info?: string | null;
  error?: string | null;
  busy?: string | null;
  /** Offered beside the progress line (a transcription can be stopped). */
  onCancel?: (() => void) | null;
  /** Shown after an information line ("· Show in folder"). */
  children?: ReactNode;
}) {
  const info = message?.kind === 'info' ? message.text : infoText;
  const error = message?.kind === 'error' ? message.text : errorText;
  return (
    <div className="feedback">
      <div role="status" className="feedback__status">
        {busy && (
          <p className="review note-busy">
            <span>{busy}</span>
            {onCancel && (
              <button type="button" className="btn btn--quiet" onClick={() => onCancel()}>
                Cancel
              </button>
            )}
          </p>
        )}
        {info && (
          <p className="review">
            {info}
            {children}
          </p>
        )}
      </div>
      {error && (
        <p className="review err" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
