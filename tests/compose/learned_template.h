// A template shaped like one learned from three sample notes of a chiropractic practice, built
// by hand: numbered upper-case headings, a bulleted treatment section with the clinician's
// three repeated lines, and the wording habits those notes show ("Pt", "2x/wk", "x 12 min").
#pragma once

#include "core/format/template.h"
#include "tests/format/sample_phrasing.h"

namespace quillon::testing {

// Builds, by hand, a format with six sections, a three-line header and a sign-off, and returns it
// by value, so a test can change its copy without touching another test's. Sections are filled one
// at a time and gathered near the end. The tests look sections up by key but also index into the
// list and compare exact wording, so a change to a heading, a repeated line or the section order
// here shows up as failed expectations there.
inline Template learnedLikeTemplate() {
  Template t;
  t.createdAt = "2026-09-01T10:00:00.000Z";
  t.learnedFrom = {{"note-1.pdf", 212, 6}, {"note-2.pdf", 198, 6}, {"note-3.docx", 230, 6}};
  // Arabic numbers with a dot, capitals and a closing colon: the fourth section prints as "4.
  // TREATMENT RENDERED:".
  t.headingStyle = {HeadingNumbering::kArabicDot, HeadingCase::kUpper, true, false, false};

  TemplateSection complaint;
  complaint.key = "reason for visit";
  complaint.heading = "REASON FOR VISIT";
  complaint.role = "complaint";
  complaint.order = 0;
  complaint.medianWords = 8;

  TemplateSection history;
  history.key = "interval history";
  history.heading = "INTERVAL HISTORY";
  history.role = "subjective";
  // Positions run from 0 to 1 in equal steps, index / 5 for six sections, so the second section is
  // 1 / 5 = 0.2.
  history.order = 0.2;
  history.medianWords = 45;

  TemplateSection findings;
  findings.key = "objective findings";
  findings.heading = "OBJECTIVE FINDINGS";
  findings.role = "objective";
  findings.order = 0.4;
  findings.style = "bullets";
  findings.measuresFirst = true;
  findings.medianWords = 40;

  TemplateSection treatment;
  treatment.key = "treatment rendered";
  treatment.heading = "TREATMENT RENDERED";
  treatment.role = "treatment";
  treatment.order = 0.6;
  treatment.style = "bullets";
  treatment.medianWords = 30;
  // The first number matches the count of {n} slots in the text: 3 for the adjustment line, 0 for
  // the tolerance line. The word list holds lower-case stems cut to five letters with hyphens
  // dropped, so "E-stim" gives "estim". The last flag marks a line found in every note; the E-stim
  // line has it off and must be dictated to appear.
  treatment.stock = {
      {"CMT, diversified, C{n}, C{n}, T{n}.", 3, 3, {"cmt", "diver"}, true},
      {"Pt tolerated treatment well with no adverse reaction.", 0, 3,
       {"toler", "treat", "well", "adver", "react"}, true},
      {"E-stim (IFC) x {n} min to cervical paraspinals.", 1, 2,
       {"estim", "ifc", "min", "cervi", "paras"}, false},
  };

  TemplateSection assessment;
  assessment.key = "assessment";
  assessment.heading = "ASSESSMENT";
  assessment.role = "assessment";
  assessment.order = 0.8;
  assessment.medianWords = 14;
  // With no slot to fill and the every-note flag set, this line can join an assessment that has
  // other text even when nobody dictated it.
  assessment.stock = {{"Responding favorably to care.", 0, 3, {"respo", "favor", "care"}, true}};

  TemplateSection plan;
  plan.key = "plan";
  plan.heading = "PLAN";
  plan.role = "plan";
  plan.order = 1;
  plan.medianWords = 16;
  plan.stock = {
      {"Continue care {n}x/wk x {n} wks.", 2, 3, {"conti", "care", "wks"}, true},
      {"Re-eval in {n} wks.", 1, 2, {"reeva", "wks"}, false},
  };

  // List position decides the heading number, and tests reach findings as sections[2], so keep
  // this sequence.
  t.sections = {complaint, history, findings, treatment, assessment, plan};

  HeaderLine clinic;
  clinic.text = "FALLOWMERE SPINE & SPORT CHIROPRACTIC";
  HeaderLine patient;
  patient.kind = HeaderLineKind::kFields;
  patient.gap = " | ";
  patient.fields = {{"Patient", "patient", ": ", std::nullopt},
                    {"DOB", "dob", ": ", std::nullopt},
                    {"Date of Service", "date", ": ", std::nullopt}};
  HeaderLine visit;
  visit.kind = HeaderLineKind::kFields;
  visit.gap = "\t";
  visit.fields = {{"Visit #", "visit", ": ", std::nullopt},
                  {"Provider", "provider", ": ", std::string("Dr. Imogen Penrose, DC")}};
  // Each field line is joined with its own gap, " | " or a tab. Only the provider field carries a
  // constant.
  t.header = {clinic, patient, visit};
  t.signoff = {"Imogen Penrose, DC", "Electronically signed {date}"};
  t.dateFormat = "M/D/YYYY";

  t.phrasing = samplePhrasing();
  t.warnings.clear();
  return t;
}

}  // namespace quillon::testing
