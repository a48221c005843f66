#!/usr/bin/env python3
"""Writes the layout corpus in tests/layouts/: three notes in each of the layouts practices
really write, for the format learner's corpus test.

Each layout is a folder with note-1.txt, note-2.txt and note-3.txt; a layout written "as Word
and PDF" also gets note-1.docx and note-2.pdf made from the first two texts with the Word and
PDF writers of make_sample_notes.py (bold lines chosen per layout, as a word processor's styles
would make them). What the learner must find in each layout is in its expected.json, written
by hand, not by this script: only the notes are generated.

The output is byte-for-byte reproducible. Not part of the build: run it by hand after editing
a layout, and commit the results.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_sample_notes as writers  # noqa: E402

OUT = os.path.normpath(os.path.join(HERE, "..", "..", "tests", "layouts"))

# Three visits of three patients; every layout writes the same clinical content its own way.
VISITS = [
    dict(patient="Edda Marlowe", dob="02/11/1984", dob_long="February 11, 1984",
         date=(2026, 3, 2), visit=4, kind="Daily Note",
         cc="Follow up for neck pain and stiffness.",
         subj="Pt reports neck pain 5/10, worse after long days at the computer. Sleeping better since last visit. Denies numbness or tingling in the arms.",
         vitals="BP 124/80, HR 72.",
         exam=["Cervical flexion: 40 deg", "Cervical rotation (R): 60 deg",
               "Tender R upper trapezius and levator scapulae.", "Spurling's negative bilaterally."],
         tx=["CMT, diversified, C5, C6, T4.", "E-stim (IFC) x 12 min to cervical paraspinals.",
             "Pt tolerated treatment well with no adverse reaction."],
         assess="Cervical sprain/strain, improving slowly. Responding favorably to care.",
         plan="Continue care 2x/wk x 4 wks. Re-eval in 4 wks.",
         goals="Sit at the computer 2 hours without pain.",
         hep="Chin tucks 2x10 daily."),
    dict(patient="Corin Ashby", dob="07/30/1971", dob_long="July 30, 1971",
         date=(2026, 3, 16), visit=6, kind="Progress Note",
         cc="Follow up for neck pain.",
         subj="Pt reports neck pain 3/10, a little better this week. Turning the head to drive is easier. Denies headaches.",
         vitals="BP 120/78, HR 70.",
         exam=["Cervical flexion: 45 deg", "Cervical rotation (R): 70 deg",
               "Mild tenderness R upper trapezius.", "Grip strength equal bilaterally."],
         tx=["CMT, diversified, C4, C5, T3.", "Soft tissue work to R upper trapezius x 8 min.",
             "Pt tolerated treatment well with no adverse reaction."],
         assess="Cervical sprain/strain, progressing well. Responding favorably to care.",
         plan="Continue care 2x/wk x 3 wks. Re-eval in 3 wks.",
         goals="Full head turn for driving without pain.",
         hep="Chin tucks 2x10 daily, add doorway stretch."),
    dict(patient="Talia Brook", dob="11/05/1990", dob_long="November 5, 1990",
         date=(2026, 4, 6), visit=9, kind="Re-evaluation",
         cc="Re-evaluation of neck pain.",
         subj="Pt reports neck pain 2/10, only after very long days. Working full days again. Denies arm symptoms.",
         vitals="BP 118/76, HR 68.",
         exam=["Cervical flexion: 50 deg", "Cervical rotation (R): 75 deg",
               "No tenderness of the upper trapezius.", "Spurling's negative bilaterally."],
         tx=["CMT, diversified, C5, C6, T4.", "E-stim (IFC) x 10 min to cervical paraspinals.",
             "Pt tolerated treatment well with no adverse reaction."],
         assess="Cervical sprain/strain, nearly resolved. Responding favorably to care.",
         plan="Continue care 1x/wk x 2 wks. Re-eval in 2 wks.",
         goals="Discharge to home program.",
         hep="Chin tucks 2x10 daily, doorway stretch 3x30 sec."),
]

MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December"]


def mmddyyyy(d):
    return f"{d[1]:02d}/{d[2]:02d}/{d[0]}"


def mdyy(d):
    return f"{d[1]}/{d[2]}/{str(d[0])[2:]}"


def iso(d):
    return f"{d[0]}-{d[1]:02d}-{d[2]:02d}"


def long_date(d):
    return f"{MONTHS[d[1] - 1]} {d[2]}, {d[0]}"


def short_date(d):
    return f"{MONTHS[d[1] - 1][:3]} {d[2]}, {d[0]}"


# ---------------------------------------------------------------- layouts
# Each layout: a function of one visit giving the note's lines, the files the test reads and,
# for Word and PDF, which lines are bold.

def title_case_pt(v):
    return ["Riverbend Physical Therapy", v["kind"], "",
            f"Patient: {v['patient']}    DOB: {v['dob']}",
            f"Date of Service: {mmddyyyy(v['date'])}    Visit #: {v['visit']}",
            "Therapist: Ansel Varga, PT, DPT", "",
            "History", v["subj"], "",
            "Examination", *v["exam"], "",
            "Treatment Today", *[f"- {t}" for t in v["tx"]], "",
            "Impression", v["assess"], "",
            "Plan", v["plan"], "",
            "Ansel Varga, PT, DPT"]


def inline_soap_chiro(v):
    return ["ORCHARD LANE CHIROPRACTIC", "",
            f"Patient: {v['patient']}    Date: {mdyy(v['date'])}", "",
            f"S: {v['subj']}",
            f"O: {' '.join(e if e.endswith('.') else e + '.' for e in v['exam'])}",
            f"A: {v['assess']}",
            f"P: {v['plan']}", "",
            "Mara Quell, DC"]


def inline_soap_words(v):
    return [f"Patient: {v['patient']} | DOB: {v['dob']} | DOS: {mmddyyyy(v['date'])}", "",
            f"Subjective: {v['subj']}",
            f"Objective: {' '.join(e if e.endswith('.') else e + '.' for e in v['exam'])}",
            f"Treatment: {' '.join(v['tx'])}",
            f"Assessment: {v['assess']}",
            f"Plan: {v['plan']}", "",
            "Electronically signed by Ines Faro, DC",
            mmddyyyy(v["date"])]


def caps_no_colon(v):
    # Fields in another order than most notes write them, over three lines.
    return ["KESTREL SPINE CENTER", "",
            f"Date of Service: {long_date(v['date'])}",
            f"Patient: {v['patient']}",
            f"Visit #: {v['visit']}    DOB: {v['dob_long']}", "",
            "SUBJECTIVE", v["subj"], "",
            "OBJECTIVE", *[f"- {e}" for e in v["exam"]], "",
            "TREATMENT", *[f"- {t}" for t in v["tx"]], "",
            "ASSESSMENT", v["assess"], "",
            "PLAN", v["plan"], "",
            "Dr. Hollis Brandt, DC"]


def title_colon(v):
    return [f"Patient Name:\t{v['patient']}\tDOS:\t{iso(v['date'])}", "",
            "Chief Complaint:", v["cc"], "",
            "History of Present Illness:", v["subj"], "",
            "Exam:", *[f"- {e}" for e in v["exam"]], "",
            "Treatment:", *[f"- {t}" for t in v["tx"]], "",
            "Assessment:", v["assess"], "",
            "Plan:", v["plan"], "",
            "Goals:", v["goals"], "",
            "Signed: Petra Lind, DC", iso(v["date"])]


def rehab_goals(v):
    return ["Willowmere Rehabilitation", v["kind"], "",
            f"Client: {v['patient']}",
            f"Session #: {v['visit']}",
            f"Date: {short_date(v['date'])}", "",
            "Subjective", v["subj"], "",
            "Objective", *[f"- {e}" for e in v["exam"]], "",
            "Interventions", *[f"- {t}" for t in v["tx"]], "",
            "Assessment", v["assess"], "",
            "Short Term Goals", v["goals"], "",
            "Plan", v["plan"], "",
            "Tomas Reyes, PT, DPT", short_date(v["date"])]


def inline_caps_chiro(v):
    return [f"Patient Name: {v['patient']}    DOS: {mmddyyyy(v['date'])}", "",
            f"CC: {v['cc']}",
            f"SUBJECTIVE: {v['subj']}",
            f"VITALS: {v['vitals']}",
            f"OBJECTIVE: {' '.join(e if e.endswith('.') else e + '.' for e in v['exam'])}",
            f"ADJUSTMENTS: {v['tx'][0]}",
            f"ASSESSMENT: {v['assess']}",
            f"PLAN: {v['plan']}", "",
            "Electronically signed: Rowan Pike, DC"]


def markdown_notes(v):
    return [f"Patient: {v['patient']}", f"Date of Service: {mmddyyyy(v['date'])}", "",
            "## Subjective", v["subj"], "",
            "## Objective", *[f"- {e}" for e in v["exam"]], "",
            "## Treatment", *[f"- {t}" for t in v["tx"]], "",
            "## Assessment", v["assess"], "",
            "## Plan", v["plan"], "",
            "Signed: Ilse Moreno, DPT", mmddyyyy(v["date"])]


def roman_numbered(v):
    return ["BRACKENFORD FAMILY CHIROPRACTIC", "",
            f"Patient: {v['patient']}    DOB: {v['dob']}",
            f"Date: {mmddyyyy(v['date'])}", "",
            "I. CHIEF COMPLAINT", v["cc"], "",
            "II. SUBJECTIVE", v["subj"], "",
            "III. OBJECTIVE", *[f"- {e}" for e in v["exam"]], "",
            "IV. TREATMENT", *[f"- {t}" for t in v["tx"]], "",
            "V. ASSESSMENT", v["assess"], "",
            "VI. PLAN", v["plan"], "",
            "Electronically signed: Cyril Hale, DC", mmddyyyy(v["date"])]


def paren_numbered_pt(v):
    return ["Saltmarsh Sports Rehab", "",
            f"Patient: {v['patient']} | Visit: {v['visit']} | Date: {mmddyyyy(v['date'])}",
            "Provider: Juno Okafor, PT", "",
            "1) Subjective", v["subj"], "",
            "2) Objective", *[f"- {e}" for e in v["exam"]], "",
            "3) Interventions", *[f"- {t}" for t in v["tx"]], "",
            "4) Assessment", v["assess"], "",
            "5) Plan", v["plan"], "",
            "Juno Okafor, PT", mmddyyyy(v["date"])]


def findings_response(v):
    return ["Thistledown Wellness Center", "",
            f"Client: {v['patient']}    Date: {mmddyyyy(v['date'])}", "",
            "Findings", *v["exam"], "",
            "Treatment", *v["tx"], "",
            "Home Program", v["hep"], "",
            "Plan", v["plan"], "",
            "Wren Adler, LMT"]


def title_case_chiro_docs(v):
    # Letterhead and headings bold in the Word and PDF copies; title under the letterhead varies.
    return ["HALLOWAY CHIROPRACTIC CLINIC", v["kind"], "",
            f"Patient: {v['patient']}    DOB: {v['dob']}",
            f"Date of Service: {mmddyyyy(v['date'])}",
            "Diagnosis: Cervical sprain/strain (S13.4XXA)",
            "Provider: Dr. Lena Ortiz, DC", "",
            "History", v["subj"], "",
            "Examination", *[f"- {e}" for e in v["exam"]], "",
            "Treatment Today", *[f"- {t}" for t in v["tx"]], "",
            "Impression", v["assess"], "",
            "Plan", v["plan"], "",
            "Lena Ortiz, DC", mmddyyyy(v["date"])]


def running_text(v):
    # No headings at all: the learner must fall back and say which lines it weighed.
    return ["Moss Hill Chiropractic", "",
            f"Patient: {v['patient']}    Date: {mmddyyyy(v['date'])}", "",
            "Today's visit",
            v["subj"] + " " + " ".join(e if e.endswith(".") else e + "." for e in v["exam"]),
            "Care given",
            " ".join(v["tx"]) + " " + v["assess"] + " " + v["plan"], "",
            "Signed: Pell Aster, DC"]


LAYOUTS = {
    "title-case-pt": (title_case_pt, None),
    "inline-soap-chiro": (inline_soap_chiro, lambda line: line == "ORCHARD LANE CHIROPRACTIC"),
    "inline-soap-words": (inline_soap_words, None),
    "caps-no-colon": (caps_no_colon,
                      lambda line: line == "KESTREL SPINE CENTER" or re.fullmatch(r"[A-Z]+", line) is not None),
    "title-colon": (title_colon, None),
    "rehab-goals": (rehab_goals, None),
    "inline-caps-chiro": (inline_caps_chiro, None),
    "markdown": (markdown_notes, None),
    "roman-numbered": (roman_numbered, None),
    "paren-numbered-pt": (paren_numbered_pt, None),
    "findings-response": (findings_response, None),
    "title-case-chiro-docs": (title_case_chiro_docs,
                              lambda line: line in ("HALLOWAY CHIROPRACTIC CLINIC", "History", "Examination",
                                                    "Treatment Today", "Impression", "Plan")
                              or line in {v["kind"] for v in VISITS}),
    "running-text": (running_text, None),
}


def main():
    for name, (layout, bold) in LAYOUTS.items():
        folder = os.path.join(OUT, name)
        os.makedirs(folder, exist_ok=True)
        for n, visit in enumerate(VISITS, start=1):
            lines = layout(visit)
            with open(os.path.join(folder, f"note-{n}.txt"), "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
            if bold is None or n == 3:
                continue
            saved = writers.is_bold
            writers.is_bold = bold
            try:
                if n == 1:
                    writers.write_docx(lines, os.path.join(folder, "note-1.docx"))
                else:
                    writers.write_pdf(lines, os.path.join(folder, "note-2.pdf"))
            finally:
                writers.is_bold = saved


if __name__ == "__main__":
    main()
