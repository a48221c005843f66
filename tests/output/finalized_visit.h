// A finalized visit of a made-up patient, with an approved plan, as the workflow stores it.
// Shared by the note PDF and workspace export tests.
#pragma once

#include <string>

#include "core/records/records.h"

namespace quillon::testing {

// The id, name and birth date here appear again as ready text in finalizedVisit(), so a change
// must be made in both. The tests compare the printed name and dates literally.
inline Patient samplePatient() {
  Patient patient;
  patient.id = "p_0000000000000001";
  patient.name = "Marguerite Ellery";
  patient.dob = "1968-02-11";
  patient.createdAt = "2026-03-01T09:00:00.000Z";
  patient.source = PatientSource::kCreated;
  return patient;
}

// Returned by value, so a test may reset fields or change the status on its own visit without
// affecting another test.
inline Visit finalizedVisit() {
  Visit visit;
  visit.id = "v_0000000000000003";
  visit.patientId = "p_0000000000000001";
  visit.date = "2026-03-14";
  visit.visitNumber = 3;
  visit.status = VisitStatus::kFinalized;
  visit.source = VisitSource::kDictated;
  visit.transcript = "neck pain is better";
  visit.header = {"Marguerite Ellery · DOB 02/11/1968", "Date of Service: 03/14/2026",
                  "Provider: Dr. Ines Marlow, DC"};
  // The treatment body holds only spaces, a line break and a tab. The tests use it to show that
  // such a section reaches the NoteDocument but is not printed.
  visit.sections = {
      {"subjective", "Subjective:", "subjective",
       "Patient reports neck pain 3/10, down from 6/10.\nSleeping through the night.", {}, {}, 0},
      {"objective", "Objective:", "objective",
       "- Cervical rotation L 60°, R 70°\n- Tenderness C5–C6 paraspinals", {}, {}, 0},
      {"treatment", "Treatment:", "treatment", "   \n\t", {}, {}, 0},
      {"assessment", "Assessment:", "assessment", "Improving cervical strain.", {}, {}, 0},
      {"plan", "Plan:", "plan", "Continue 2x/wk x 4 wks.", {}, {}, 0},
  };
  visit.signoff = {"Ines Marlow, DC", "Signed 03/14/2026"};
  Measure pain;
  pain.key = "pain.current";
  pain.kind = MeasureKind::kPain;
  pain.label = "Pain";
  pain.value = 3;
  pain.unit = "/10";
  pain.qualifier = "current";
  pain.raw = "3/10";
  Measure strength;
  strength.key = "strength.deltoid.L";
  strength.kind = MeasureKind::kStrength;
  strength.label = "Left Deltoid Strength";
  strength.value = 4.3;
  strength.unit = "/5";
  strength.grade = "4+";
  strength.muscle = "deltoid";
  strength.side = "L";
  strength.raw = "4+/5";
  visit.measures = {pain, strength};
  visit.createdAt = "2026-03-14T15:00:00.000Z";
  visit.updatedAt = "2026-03-14T15:20:00.000Z";
  visit.finalizedAt = "2026-03-14T15:20:00.000Z";
  visit.finalizedHash = "9f2c4e1a7b3d5f60";
  Plan plan;
  // The second entry is shorter than the second line of text below. The appendix is expected to
  // read "Progress isometrics to band work", which shows that it is taken from text and not from
  // lines.
  plan.lines = {"Re-measure cervical rotation", "Progress isometrics"};
  plan.basis = {"pain.current"};
  plan.text = "Re-measure cervical rotation\nProgress isometrics to band work";
  plan.status = PlanStatus::kApproved;
  plan.draftedAt = "2026-03-14T15:21:00.000Z";
  plan.approvedAt = "2026-03-14T15:22:00.000Z";
  visit.plan = plan;
  return visit;
}

}  // namespace quillon::testing
