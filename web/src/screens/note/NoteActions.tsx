// What is done with a note: finalizing a draft, after a confirmation; exporting, copying and
// adding to a locked one.
import { useEffect, useRef, useState, type MutableRefObject, type RefObject } from 'react';
import { useScreen } from '../../app/context';
import { useLoad } from '../../app/hooks';
import type { Visit } from '../../app/records';
import { call } from '../../app/rpc';
import { saveDeliverable } from '../../output/deliverables';
import { AddAddendum } from './Addenda';
import { Feedback } from './Feedback';
import type { NoteLines } from './Lines';
import { finalize, type VisitTask } from './tasks';

const NOTHING_TO_FINALIZE = 'There is nothing to finalize yet: write or type the note first.';

export function NoteActions({
  visit,
  setVisit,
  task,
  patientName,
  busy,
  lines,
  focusNext,
  exportRef,
}: {
  visit: Visit;
  setVisit(visit: Visit): void;
  task: VisitTask;
  patientName: string;
  busy: boolean;
  lines: NoteLines;
  /** Where focus goes once the note is locked. */
  focusNext: MutableRefObject<'note' | 'output' | null>;
  exportRef: RefObject<HTMLButtonElement>;
}) {
  const ctx = useScreen();
  const visitId = visit.id;
  const isDraft = visit.status === 'draft';
  const hasText = visit.sections.some((s) => s.body.trim() !== '');
  const [confirming, setConfirming] = useState(false);
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const [finalizedText, setFinalizedText] = useState<string | null>(null);
  const finalizeButton = useRef<HTMLButtonElement>(null);
  const finalizeNow = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (confirming) finalizeNow.current?.focus();
  }, [confirming]);

  // "Finalized …" in the style the PDF prints it, written by the core.
  const finalizedAt = visit.finalizedAt;
  const dateFormat = ctx.template.dateFormat;
  useLoad(
    finalizedAt ? () => call('formatTimestamps', { timestamps: [finalizedAt], dateFormat }) : null,
    [finalizedAt, dateFormat],
    (read) => setFinalizedText(read[0] ?? null),
    () => setFinalizedText(null),
  );

  const exportPdf = () =>
    lines.act('output', 'The PDF could not be made', async () => {
      lines.setInfo(null);
      const built = await ctx.store.call('buildNotePdf', { visitId });
      const saved = await saveDeliverable(built.folder, built.fileName, { contentBase64: built.pdf }, 'application/pdf');
      const path = saved.path ?? null;
      await ctx.store.call('recordExported', {
        visitId,
        destination: path ? 'documents' : 'download',
        actor: ctx.actor,
      });
      await ctx.reload();
      setSavedPath(path);
      lines.setInfo({ place: 'output', text: path ? 'Saved to ' + path : 'PDF downloaded.' });
    });

  const copyText = () =>
    lines.act('output', 'The note could not be copied', async () => {
      lines.setInfo(null);
      // The core writes the text: the note as sealed, then its addenda.
      const text = await ctx.store.call('visitNoteText', { visitId });
      await copyToClipboard(text);
      await ctx.store.call('recordCopied', { visitId, actor: ctx.actor });
      await ctx.reload();
      lines.setInfo({ place: 'output', text: 'Copied. Paste it into your chart.' });
    });

  const startFinalize = () => {
    lines.setInfo(null);
    lines.setError(null);
    // Refused here as the core refuses it: a blank note is not locked, counted or printed.
    if (!hasText) {
      lines.setError({ place: 'finalize', text: NOTHING_TO_FINALIZE });
      return;
    }
    setConfirming(true);
  };

  return (
    <div className="note-actions">
      <div className="note-actions__row">
        {isDraft && !confirming && (
          <button
            ref={finalizeButton}
            type="button"
            className="btn btn--primary"
            data-coach="finalize"
            disabled={busy}
            onClick={startFinalize}
          >
            Finalize note
          </button>
        )}
        {isDraft && confirming && (
          <>
            <span>Lock this note for {patientName} and add it to the record?</span>
            <button
              ref={finalizeNow}
              type="button"
              className="btn btn--primary"
              disabled={busy}
              onClick={() => {
                lines.setError(null);
                setConfirming(false);
                focusNext.current = 'output';
                void finalize(task, visit.updatedAt).then((locked) => {
                  if (!locked) {
                    focusNext.current = null;
                    window.setTimeout(() => finalizeButton.current?.focus(), 0);
                  }
                });
              }}
            >
              Finalize now
            </button>
            <button
              type="button"
              className="btn btn--quiet"
              onClick={() => {
                setConfirming(false);
                window.setTimeout(() => finalizeButton.current?.focus(), 0);
              }}
            >
              Keep editing
            </button>
          </>
        )}
        {!isDraft && (
          <>
            {visit.status === 'finalized' && visit.finalizedAt && (
              <span className="muted">
                Finalized {finalizedText ?? ''}
                {visit.finalizedBy && ' by ' + visit.finalizedBy}
              </span>
            )}
            <button ref={exportRef} type="button" className="btn" onClick={() => void exportPdf()}>
              Export PDF
            </button>
            <button type="button" className="btn btn--quiet" onClick={() => void copyText()}>
              Copy as text
            </button>
          </>
        )}
      </div>
      <Feedback {...lines.at('finalize')} />
      <Feedback {...lines.at('output')}>
        {savedPath && (
          <>
            {' · '}
            <button
              type="button"
              className="link"
              onClick={() =>
                void lines.act('output', 'The folder could not be shown', async () => {
                  await call('revealInFolder', { path: savedPath });
                })
              }
            >
              Show in folder
            </button>
          </>
        )}
      </Feedback>
      {!isDraft && <AddAddendum visit={visit} onAdded={setVisit} />}
    </div>
  );
}

/** The clipboard API where the page may use it, else the older copy command. */
async function copyToClipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // not allowed here (no secure context, or no permission): fall back below
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  const copied = document.execCommand('copy');
  area.remove();
  if (!copied) throw new Error('the clipboard refused the text');
}
