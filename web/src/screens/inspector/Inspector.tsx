// The inspector panel beside every screen: how format learning works, a patient's numbers
// across visits, and for an open note its values, the next-visit plan and the record of actions.
import { useEffect, useRef, useState } from 'react';
import { appConfig } from '../../app/config';
import { useScreen } from '../../app/context';
import type { Visit } from '../../app/records';
import { failureText } from '../../app/failure';
import { useLoad } from '../../app/hooks';
import { PlanTab } from './PlanTab';
import { RecordOfActionsTab } from './RecordOfActionsTab';
import { PatientValues, VisitValuesTab } from './ValuesTab';
import './inspector.css';

type Tab = 'values' | 'plan' | 'audit';

export function Inspector() {
  const ctx = useScreen();
  const [tab, setTab] = useState<Tab>('values');
  const openId = ctx.route.view === 'note' ? ctx.route.visitId : null;
  const summary = openId ? ctx.visits.find((v) => v.id === openId) : undefined;
  const patientId = ctx.route.view === 'patient' ? ctx.route.patientId : summary?.patientId;

  // The open visit whole (its plan and sections), for the plan and the record of actions. A
  // draft opens on its values, which do not need it: the note screen reads the same visit at
  // the same moment, and the values' own request is the one the panel waits for.
  const [visit, setVisit] = useState<Visit | null>(null);
  const [error, setError] = useState<string | null>(null);
  const needed = Boolean(summary) && (tab !== 'values' || summary?.status !== 'draft');
  useLoad(
    () => {
      setError(null);
      return openId && needed ? ctx.store.call('getVisit', { visitId: openId }) : null;
    },
    // Every reload reads it again: a plan saved or approved changes the visit.
    [ctx.store, openId, ctx.visits, needed],
    setVisit,
    (failure) => setError(failureText('The visit could not be read', failure)),
  );

  // A finalized note whose plan waits for approval opens on the plan, when the open visit or
  // its status changes; a plan drafted or approved meanwhile leaves the choice alone.
  const seen = useRef<string | null>(null);
  useEffect(() => {
    if (!visit) return;
    const key = visit.id + '|' + visit.status;
    if (seen.current === key) return;
    seen.current = key;
    if (visit.status === 'finalized' && visit.plan?.status === 'draft') setTab('plan');
  }, [visit]);

  if (ctx.route.view === 'format') {
    return (
      <div className="insp">
        <h2>How this works</h2>
        <p className="muted">
          {appConfig.name} reads the headings, their order, whether each section is bullets or sentences, how long you usually
          write, the lines you repeat, how you write numbers and how you sign off.
        </p>
        <p className="muted">
          Upload notes you have already signed. Remove anything you would not want kept: the text of the three notes
          is stored in this workspace so you can see what was learned from what.
        </p>
      </div>
    );
  }
  if (!patientId) {
    return (
      <div className="insp">
        <h2>Values</h2>
        <p className="muted">Open a patient to see their numbers across visits.</p>
      </div>
    );
  }

  const tabs: [Tab, string][] = openId
    ? [
        ['values', 'Values'],
        ['plan', 'Next visit'],
        ['audit', 'Record of actions'],
      ]
    : [['values', 'Values']];
  return (
    <div className="insp">
      {/* Tabs as assistive technology expects them: one tab stop, arrows, Home and End move
          between the tabs and select the one they land on. */}
      <div
        className="tabs"
        role="tablist"
        aria-label="Values, plan and record of actions"
        onKeyDown={(e) => {
          const at = tabs.findIndex(([id]) => id === tab);
          const next =
            e.key === 'ArrowRight'
              ? (at + 1) % tabs.length
              : e.key === 'ArrowLeft'
                ? (at - 1 + tabs.length) % tabs.length
                : e.key === 'Home'
                  ? 0
                  : e.key === 'End'
                    ? tabs.length - 1
                    : -1;
          if (next < 0) return;
          e.preventDefault();
          setTab(tabs[next][0]);
          document.getElementById('insp-tab-' + tabs[next][0])?.focus();
        }}
      >
        {tabs.map(([id, label]) => (
          <button
            key={id}
            id={'insp-tab-' + id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            aria-controls="insp-panel"
            tabIndex={tab === id ? 0 : -1}
            className={'tab' + (tab === id ? ' is-selected' : '')}
            onClick={() => setTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id="insp-panel" aria-labelledby={'insp-tab-' + tab} tabIndex={0}>
        {error && (
          <p className="err" role="alert">
            {error}
          </p>
        )}
        {tab === 'values' &&
          (openId ? <VisitValuesTab visitId={openId} /> : <PatientValues patientId={patientId} />)}
        {tab === 'plan' && openId && visit && <PlanTab visit={visit} />}
        {tab === 'audit' && openId && visit && <RecordOfActionsTab visit={visit} />}
      </div>
    </div>
  );
}
