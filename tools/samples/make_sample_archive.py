#!/usr/bin/env python3
"""Writes the sample archive shipped in web/public/samples/archive/ from the texts in
archive-source/: past notes of two patients as a previous record system exported them.

brannock-2026-05-04.docx: a Word document (bold clinic line, title and headings; "- " lines
become Word bullets).
brannock-2026-05-18.pdf: a one-page PDF in Helvetica, headings in bold.
Every other note: the source text as it is. brannock-2026-07-06-export-copy.txt is the note of
that day printed again, with the print stamp on its first line and nothing else changed.
index.json: the file names in the order the import reads them.

Uses the Word and PDF writers of make_sample_notes.py, so the output is byte-for-byte
reproducible in the same way. Not part of the build: run it by hand after editing a source,
and commit the results.
"""
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_sample_notes as writers  # noqa: E402

SOURCE = os.path.join(HERE, "archive-source")
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "web", "public", "samples", "archive"))

# In the order the archive lists them: one patient's notes by date, then the other's.
FILES = [
    "brannock-2026-05-04.docx",
    "brannock-2026-05-18.pdf",
    "brannock-2026-06-08.txt",
    "brannock-2026-07-06.txt",
    "brannock-2026-07-06-export-copy.txt",
    "Thornbury_Tamsin_2026-04-20.txt",
    "Thornbury_Tamsin_2026-05-11.txt",
    "Thornbury_Tamsin_2026-06-01.txt",
]

CLINIC = "HARROWGATE PHYSICAL THERAPY"
HEADING = re.compile(r"^[A-Z][A-Z ]+:$")
TITLES = {"Initial Evaluation", "Daily Note", "Re-evaluation"}


def is_bold(line):
    return line == CLINIC or line in TITLES or bool(HEADING.match(line))


# The reprint is made from the note it repeats, so the two can only differ by the stamp.
REPRINTS = {"brannock-2026-07-06-export-copy.txt": ("brannock-2026-07-06.txt",
                                                    "Printed on 2026-07-09 14:10")}


def read_source(name):
    if name in REPRINTS:
        original, stamp = REPRINTS[name]
        return [stamp] + read_source(original)
    stem = os.path.splitext(name)[0]
    with open(os.path.join(SOURCE, stem + ".txt"), encoding="utf-8") as f:
        return f.read().rstrip("\n").split("\n")


def write_with_bold_lines(write, lines, path):
    # The shared writers ask their module's is_bold which lines are headings; these notes
    # have headings of their own.
    saved = writers.is_bold
    writers.is_bold = is_bold
    try:
        write(lines, path)
    finally:
        writers.is_bold = saved


def main():
    os.makedirs(OUT, exist_ok=True)
    for name in FILES:
        lines = read_source(name)
        path = os.path.join(OUT, name)
        if name.endswith(".docx"):
            write_with_bold_lines(writers.write_docx, lines, path)
        elif name.endswith(".pdf"):
            write_with_bold_lines(writers.write_pdf, lines, path)
        else:
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write("\n".join(lines) + "\n")
    with open(os.path.join(OUT, "index.json"), "w", encoding="utf-8", newline="\n") as f:
        f.write(json.dumps(FILES, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
