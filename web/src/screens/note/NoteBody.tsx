// The note as written: the values check and the wording to review while it is a draft, then
// the note itself, its sections editable until it is locked.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { appConfig } from '../../app/config';
import { useScreen } from '../../app/context';
import { useLoad } from '../../app/hooks';
import type { NoteSection, Visit } from '../../app/records';
import { call } from '../../app/rpc';
import { AddendaList } from './Addenda';
import type { NoteLines } from './Lines';

const CHANGED_ELSEWHERE =
  'This note was changed on another computer. It has been reloaded; make your change again.';

export function NoteBody({
  visit,
  setVisit,
  patientName,
  dateText,
  lines,
  articleRef,
}: {
  visit: Visit;
  setVisit(visit: Visit): void;
  patientName: string;
  dateText: string;
  lines: NoteLines;
  articleRef: RefObject<HTMLElement>;
}) {
  const ctx = useScreen();
  const visitId = visit.id;
  const isDraft = visit.status === 'draft';
  const review = isDraft ? visit.sections.flatMap((s) => [...s.fromFormat, ...s.standardWording]) : [];

  // The edit carries the revision it was made on: a note another computer changed meanwhile is
  // not written over but shown again as it now stands, with the refusal in words.
  const saveSection = (section: NoteSection, body: string) =>
    lines.act('note', 'The section could not be saved', async () => {
      try {
        const read = await ctx.store.call('editSection', {
          visitId,
          sectionKey: section.key,
          body,
          actor: ctx.actor,
          basedOn: visit.updatedAt,
        });
        setVisit(read);
      } catch (failure) {
        const message = failure instanceof Error ? failure.message : String(failure);
        if (!message.includes(CHANGED_ELSEWHERE)) throw failure;
        setVisit(await ctx.store.call('getVisit', { visitId }));
        await ctx.reload();
        lines.setError({ place: 'note', text: CHANGED_ELSEWHERE });
        return;
      }
      await ctx.reload();
    });

  return (
    <>
      {isDraft && <ValueCheck visitId={visitId} writtenAt={visit.updatedAt} />}
      {review.length > 0 && (
        <div className="note-review">
          <p>Written in your usual wording — check before you finalize:</p>
          <ul>
            {review.map((line, i) => (
              <li key={i}>{line}</li>
            ))}
          </ul>
        </div>
      )}
      <article className="note" aria-label="The note" id="the-note" tabIndex={-1} ref={articleRef}>
        {visit.header.length > 0 && (
          <div className="note__head">
            {visit.header.map((line, i) => (
              <div key={i} className={i === 0 ? 'note__head-first' : undefined}>
                {line || '\u00a0'}
              </div>
            ))}
          </div>
        )}
        {/* A locked note shows what the PDF and the copied text hold: no empty headings. */}
        {visit.sections
          .filter((section) => isDraft || section.body.trim() !== '')
          .map((section) => (
            <SectionView key={section.key} section={section} draft={isDraft} onSave={saveSection} />
          ))}
        {visit.signoff.length > 0 && <div className="note__sign">{visit.signoff.join('\n')}</div>}
        {!isDraft && <AddendaList visit={visit} />}
        <div className="note__foot">
          <span>
            {patientName} · {dateText}
            {ctx.synthetic && ' · Synthetic records'} · {appConfig.name}
          </span>
          <span>Powered by Velmora</span>
        </div>
      </article>
    </>
  );
}

type ValueFidelity = Awaited<ReturnType<typeof checkValues>>;
const checkValues = (store: ReturnType<typeof useScreen>['store'], visitId: string) =>
  store.call('checkValueFidelity', { visitId });

// Whether every value the clinician dictated is in the draft as dictated, checked by the core
// against the note as it stands (edits included) each time the note is written or edited.
function ValueCheck({ visitId, writtenAt }: { visitId: string; writtenAt: string }) {
  const ctx = useScreen();
  const [report, setReport] = useState<ValueFidelity | null>(null);
  useLoad(() => checkValues(ctx.store, visitId), [ctx.store, visitId, writtenAt], setReport, () => setReport(null));
  if (!report || (report.dictated === 0 && report.clean && report.review.length === 0)) return null;
  if (report.clean && report.review.length === 0) {
    return (
      <p className="note-values note-values--clean" role="status" aria-label="Values check">
        {report.summary}
      </p>
    );
  }
  const groups: [string, typeof report.missing][] = [
    ['Not in the note', report.missing],
    ['Changed in the note', report.changed],
    ['In the note but not dictated', report.added],
    ['To check', report.review],
  ];
  return (
    <div className={'note-values' + (report.clean ? ' note-values--clean' : '')} role="status" aria-label="Values check">
      <p>{report.summary}</p>
      {groups
        .filter(([, items]) => items.length > 0)
        .map(([label, items]) => (
          <div key={label}>
            <span className="note-values__label">{label}</span>
            <ul>
              {items.map((item, i) => (
                <li key={i}>{item.text}</li>
              ))}
            </ul>
          </div>
        ))}
    </div>
  );
}

function SectionView({
  section,
  draft,
  onSave,
}: {
  section: NoteSection;
  draft: boolean;
  onSave(section: NoteSection, body: string): Promise<void>;
}) {
  const [text, setText] = useState(section.body);
  const box = useRef<HTMLTextAreaElement>(null);
  useEffect(() => setText(section.body), [section.body]);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = el.scrollHeight + 2 + 'px';
  }, [text]);

  // The core counts words the way format learning did and says when a section is long enough
  // to point out; asked only where the warning can show.
  const [longer, setLonger] = useState(false);
  const typical = section.typicalWords;
  useLoad(
    !draft || typical <= 0 ? null : () => call('sectionLength', { text: section.body, typicalWords: typical }),
    [draft, typical, section.body],
    (length) => setLonger(length.longerThanUsual),
    () => setLonger(false),
  );
  const tooLong = draft && typical > 0 && longer;

  return (
    <section className="note__section">
      <h2 className="note__heading">{section.heading}</h2>
      {draft && !section.body && (
        <p className="muted small">Nothing dictated for this section. Type here or leave it out.</p>
      )}
      {draft ? (
        <textarea
          ref={box}
          className="note__body note__body--edit"
          aria-label={section.heading}
          spellCheck
          value={text}
          rows={1}
          onChange={(e) => setText(e.target.value)}
          onBlur={() => {
            if (text !== section.body) void onSave(section, text);
          }}
        />
      ) : (
        <div className="note__body">{section.body}</div>
      )}
      {tooLong && <p className="note__warn">Longer than your usual {typical} words here.</p>}
    </section>
  );
}
