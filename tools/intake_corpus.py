#!/usr/bin/env python3
"""Writes a reproducible corpus of synthetic visit notes for the document-reading benchmark.

Every note exists three times: as plain text (.txt), as a Word file (.docx) and as a PDF, the
last two made by LibreOffice headless from the same note written as HTML (headings, bold labels,
bulleted plan, a table of range-of-motion values and long paragraphs that wrap). The same seed
always gives the same texts. Patients and values are made up.

    tools/intake_corpus.py OUT_DIR [--count 200] [--seed 7] [--text-only]
    tools/intake_corpus.py OUT_DIR --archive [--count 1000] [--seed 7] [--reprint-every 20]

With --archive the same notes are written instead as one archive folder, OUT_DIR/archive, the
way a practice's export looks: each note once, a third each as text, Word and PDF
(note-0001.txt, note-0002.docx, note-0003.pdf, ...), plus a reprint of every Nth note as text
with a print stamp and page counter added (note-0020-reprint.txt), which the import must report
as a duplicate. The plain corpus of a seed is the same with or without this option.

LibreOffice (apt-get install -y libreoffice-writer-nogui) is needed for .docx and .pdf; it is a
tool of this generator only, never of the build.
"""
import argparse
import html
import os
import random
import shutil
import subprocess
import sys
import tempfile

FIRST = ["Alma", "Bruno", "Celia", "Dario", "Edith", "Felix", "Greta", "Hugo", "Ines", "Jonas",
         "Kira", "Lionel", "Mara", "Nils", "Olive", "Pavel", "Rosa", "Silas", "Tilde", "Viktor"]
LAST = ["Arnold", "Brenner", "Castell", "Dorsey", "Eklund", "Fairbanks", "Gomez", "Hartley",
        "Ivers", "Jansen", "Kowalski", "Lindqvist", "Moreau", "Novak", "Okafor", "Petrov"]
REGIONS = ["cervical", "lumbar", "thoracic", "left shoulder", "right knee", "right hip"]
COMPLAINTS = ["neck pain with stiffness", "low back pain radiating to the left buttock",
              "shoulder pain reaching overhead", "knee pain on stairs", "hip pain after walking",
              "mid back tightness after long desk days"]
ACTIVITIES = ["sitting at work", "driving", "lifting groceries", "sleeping on the side",
              "climbing stairs", "turning the head while reversing the car", "gardening"]
TREATMENTS = ["Joint mobilization grade III", "Soft tissue mobilization", "Therapeutic exercise",
              "Neuromuscular re-education", "Moist heat 10 min", "Manual traction",
              "Instrument-assisted soft tissue work", "Kinesio taping"]
HEP = ["Chin tucks 2x10 daily", "Cat-camel 10 reps twice a day", "Bridges 3x12",
       "Doorway pec stretch 3x30 s", "Quad sets 3x15", "Walking 20 min daily"]
MOTIONS = [("Flexion", 50), ("Extension", 60), ("Rotation L", 80), ("Rotation R", 80),
           ("Side bend L", 45), ("Side bend R", 45)]


def sentence_pool(rng, region, complaint):
    return [
        f"Pt reports {complaint} that has improved since the last visit and now rates the pain "
        f"{rng.randint(1, 6)}/10 at rest and {rng.randint(4, 9)}/10 with {rng.choice(ACTIVITIES)}.",
        f"Sleep is {rng.choice(['better', 'unchanged', 'still interrupted twice a night'])} and "
        f"the patient tolerates {rng.choice(ACTIVITIES)} for about {rng.randint(10, 60)} minutes "
        f"before symptoms increase.",
        f"Denies numbness, tingling or weakness in the extremities; no new injury since the "
        f"previous session and the home exercise program is done {rng.randint(3, 7)} days a week.",
        f"Palpation shows tenderness over the {region} paraspinals with hypertonicity of the upper "
        f"trapezius and levator scapulae, more on the {rng.choice(['left', 'right'])} side.",
    ]


def make_note(rng, index):
    name = f"{rng.choice(FIRST)} {rng.choice(LAST)}"
    date = f"2026-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}"
    region = rng.choice(REGIONS)
    complaint = rng.choice(COMPLAINTS)
    pool = sentence_pool(rng, region, complaint)
    subjective = " ".join(rng.sample(pool[:3], k=rng.randint(2, 3)))
    objective = pool[3]
    rom = [(m, max(5, normal - rng.randint(0, 30)), normal) for m, normal in
           rng.sample(MOTIONS, k=rng.randint(3, 6))]
    vitals = f"BP {rng.randint(105, 145)}/{rng.randint(65, 92)}, HR {rng.randint(56, 96)}"
    treatments = rng.sample(TREATMENTS, k=rng.randint(2, 4))
    assessment = (f"Progressing as expected with {region} mobility up by {rng.randint(2, 15)} "
                  f"degrees and pain down {rng.randint(1, 3)} points since the initial evaluation; "
                  f"continues to benefit from skilled care to restore function.")
    hep = rng.sample(HEP, k=rng.randint(1, 3))
    plan = [f"Continue {rng.randint(1, 3)}x/wk for {rng.randint(2, 6)} wks", *hep,
            f"Re-assess {rng.choice(['ODI', 'NDI', 'ROM'])} at visit {rng.randint(6, 12)}"]
    return {
        "name": name, "date": date, "visit": index + 1, "subjective": subjective,
        "objective": objective, "rom": rom, "vitals": vitals, "treatments": treatments,
        "assessment": assessment, "plan": plan,
    }


def note_text(note):
    lines = [f"Patient: {note['name']}", f"Date of service: {note['date']}",
             f"Visit: {note['visit']}", "", "SUBJECTIVE", note["subjective"], "", "OBJECTIVE",
             note["objective"], f"Vitals: {note['vitals']}"]
    lines += [f"{m}\t{v} deg\t(normal {n})" for m, v, n in note["rom"]]
    lines += ["", "TREATMENT"] + [f"- {t}" for t in note["treatments"]]
    lines += ["", "ASSESSMENT", note["assessment"], "", "PLAN"] + [f"- {p}" for p in note["plan"]]
    lines += ["", "Electronically signed by J. Rivera, DC"]
    return "\r\n".join(lines) + "\r\n"


def note_html(note):
    e = html.escape
    rows = "".join(f"<tr><td>{e(m)}</td><td>{v} deg</td><td>normal {n}</td></tr>"
                   for m, v, n in note["rom"])
    return f"""<!DOCTYPE html><html><head><meta charset="utf-8"><title>Visit note</title></head>
<body>
<p><b>Patient:</b> {e(note['name'])}<br>Date of service: {note['date']}<br>Visit: {note['visit']}</p>
<h2>Subjective</h2><p>{e(note['subjective'])}</p>
<h2>Objective</h2><p>{e(note['objective'])}</p><p><b>Vitals</b></p><p>{e(note['vitals'])}</p>
<table border="1"><tr><th>Motion</th><th>Measured</th><th>Normal</th></tr>{rows}</table>
<h2>Treatment</h2><ul>{''.join(f'<li>{e(t)}</li>' for t in note['treatments'])}</ul>
<h2>Assessment</h2><p>{e(note['assessment'])}</p>
<h2>Plan</h2><ol>{''.join(f'<li>{e(p)}</li>' for p in note['plan'])}</ol>
<p></p><p>Electronically signed by J. Rivera, DC</p>
</body></html>
"""


def convert(soffice, sources, target, out_dir, infilter=None):
    # One LibreOffice start for the whole batch; a private profile keeps it from touching or
    # waiting on a user's running instance.
    with tempfile.TemporaryDirectory() as profile:
        command = [soffice, f"-env:UserInstallation=file://{profile}", "--headless",
                   "--convert-to", target, "--outdir", out_dir]
        if infilter:
            command.insert(3, f"--infilter={infilter}")
        subprocess.run(command + sources, check=True, stdout=subprocess.DEVNULL)


def reprint_text(note):
    # A second export of the same note: a print stamp on top and a page counter at the foot,
    # nothing else changed.
    lines = note_text(note).split("\r\n")
    return "\r\n".join([f"Printed on {note['date']} 17:05", *lines[:-1], "Page 1 of 1", ""])


def write_archive(notes, out_dir, reprint_every):
    archive = os.path.join(out_dir, "archive")
    os.makedirs(archive, exist_ok=True)
    width = max(4, len(str(len(notes))))
    names = [f"note-{i + 1:0{width}d}" for i in range(len(notes))]
    as_word = [i for i in range(len(notes)) if i % 3 == 1]
    as_pdf = [i for i in range(len(notes)) if i % 3 == 2]
    for i, note in enumerate(notes):
        if i % 3 == 0:
            with open(os.path.join(archive, names[i] + ".txt"), "w", encoding="utf-8",
                      newline="") as f:
                f.write(note_text(note))
        if reprint_every > 0 and (i + 1) % reprint_every == 0:
            with open(os.path.join(archive, names[i] + "-reprint.txt"), "w", encoding="utf-8",
                      newline="") as f:
                f.write(reprint_text(note))
    if not as_word and not as_pdf:
        return 0

    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if soffice is None:
        print("LibreOffice is needed for .docx and .pdf: apt-get install -y "
              "libreoffice-writer-nogui", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as work:
        html_dir = os.path.join(work, "html")
        docx_dir = os.path.join(work, "docx")
        os.makedirs(html_dir)
        sources = []
        for i in as_word + as_pdf:
            path = os.path.join(html_dir, names[i] + ".html")
            with open(path, "w", encoding="utf-8") as f:
                f.write(note_html(notes[i]))
            sources.append(path)
        convert_all(soffice, sources, "docx:MS Word 2007 XML", docx_dir, "HTML (StarWriter)")
        for i in as_word:
            shutil.move(os.path.join(docx_dir, names[i] + ".docx"),
                        os.path.join(archive, names[i] + ".docx"))
        convert_all(soffice, [os.path.join(docx_dir, names[i] + ".docx") for i in as_pdf],
                    "pdf:writer_pdf_Export", archive)
    return 0


def convert_all(soffice, sources, target, out_dir, infilter=None, batch=100):
    # A long batch now and then ends early without an error, so convert in smaller batches and
    # convert again whatever did not arrive.
    extension = "." + target.split(":")[0]
    def missing():
        return [s for s in sources if not os.path.exists(os.path.join(
            out_dir, os.path.splitext(os.path.basename(s))[0] + extension))]

    for _ in range(3):
        todo = missing()
        if not todo:
            return
        for start in range(0, len(todo), batch):
            convert(soffice, todo[start:start + batch], target, out_dir, infilter)
    if missing():
        raise SystemExit(f"LibreOffice did not convert {len(missing())} files to {extension}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out_dir")
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--text-only", action="store_true")
    parser.add_argument("--archive", action="store_true",
                        help="write one mixed-format archive folder with reprints instead")
    parser.add_argument("--reprint-every", type=int, default=20)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    notes = [make_note(rng, i) for i in range(args.count)]
    if args.archive:
        return write_archive(notes, args.out_dir, args.reprint_every)
    for kind in ("txt", "docx", "pdf"):
        os.makedirs(os.path.join(args.out_dir, kind), exist_ok=True)
    for i, note in enumerate(notes):
        with open(os.path.join(args.out_dir, "txt", f"note-{i + 1:03d}.txt"), "w",
                  encoding="utf-8", newline="") as f:
            f.write(note_text(note))
    if args.text_only:
        return 0

    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if soffice is None:
        print("LibreOffice is needed for .docx and .pdf: apt-get install -y "
              "libreoffice-writer-nogui", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as work:
        sources = []
        for i, note in enumerate(notes):
            path = os.path.join(work, f"note-{i + 1:03d}.html")
            with open(path, "w", encoding="utf-8") as f:
                f.write(note_html(note))
            sources.append(path)
        docx_dir = os.path.join(args.out_dir, "docx")
        convert(soffice, sources, "docx:MS Word 2007 XML", docx_dir, "HTML (StarWriter)")
        docx = sorted(os.path.join(docx_dir, n) for n in os.listdir(docx_dir))
        convert(soffice, docx, "pdf:writer_pdf_Export", os.path.join(args.out_dir, "pdf"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
