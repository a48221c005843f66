#!/usr/bin/env python3
"""Writes the hostile note files the readers must refuse within their budgets as fuzzing seeds,
so that the fuzzers start from them and mutate around them (nothing binary is kept in the
repository). The same shapes as tests/tools/hostile_files.h, made small enough for the fuzzers'
maximum input length by compressing their streams.

    tests/fuzz/hostile_seeds.py pdf|docx OUT_DIR
"""
import io
import os
import sys
import zipfile
import zlib


def raw_pdf(bodies):
    parts = [b"%PDF-1.4\n"]
    offset = len(parts[0])
    offsets = []
    for number, body in enumerate(bodies, 1):
        offsets.append(offset)
        part = b"%d 0 obj\n" % number + body + b"\nendobj\n"
        parts.append(part)
        offset += len(part)
    parts.append(b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1))
    parts += [b"%010d 00000 n \n" % at for at in offsets]
    parts.append(b"trailer\n<</Size %d/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (len(bodies) + 1, offset))
    return b"".join(parts)


def stream(dictionary, data, flate=False):
    if flate:
        data = zlib.compress(data, 9)
        dictionary += b"/Filter/FlateDecode"
    return b"<<" + dictionary + b"/Length %d>>\nstream\n" % len(data) + data + b"\nendstream"


CATALOG = b"<</Type/Catalog/Pages 2 0 R>>"
ONE_PAGE = b"<</Type/Pages/Kids[3 0 R]/Count 1>>"


def pdf_seeds():
    chain = [CATALOG, ONE_PAGE,
             b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</XObject<</F 5 0 R>>>>"
             b"/Contents 4 0 R>>", stream(b"", b"/F Do")]
    for _ in range(40):
        chain.append(stream(b"/Type/XObject/Subtype/Form/BBox[0 0 612 792]/Resources<</XObject<</F %d 0 R>>>>"
                            % (len(chain) + 2), b"q 0.9 0 0 0.9 1 1 cm /F Do Q q /F Do Q"))
    chain.append(stream(b"/Type/XObject/Subtype/Form/BBox[0 0 612 792]", b"0 0 1 1 re f"))
    yield "form-chain.pdf", raw_pdf(chain)
    yield "state-saves.pdf", raw_pdf([CATALOG, ONE_PAGE,
                                      b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>",
                                      stream(b"", b"q\n" * 2000000, flate=True)])
    pages = 600
    kids = b" ".join(b"%d 0 R" % (i + 3) for i in range(pages))
    yield "empty-pages.pdf", raw_pdf([CATALOG, b"<</Type/Pages/Kids[" + kids + b"]/Count %d>>" % pages]
                                     + [b"<</Type/Page/Parent 2 0 R>>"] * pages)


def docx(body):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        archive.writestr("word/document.xml",
                         '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w='
                         '"http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
                         + body + "</w:body></w:document>")
    return out.getvalue()


def docx_seeds():
    yield "empty-paragraphs.docx", docx("<w:p/>" * 8000000)
    yield "many-runs.docx", docx("<w:p>" + "<w:r><w:t>a</w:t></w:r>" * 800000 + "</w:p>")
    yield "long-text.docx", docx("<w:p><w:r><w:t>" + "a" * (6 << 20) + "</w:t></w:r></w:p>")


def main():
    kind, folder = sys.argv[1], sys.argv[2]
    seeds = {"pdf": pdf_seeds, "docx": docx_seeds}.get(kind)
    if seeds is None:
        sys.exit("hostile_seeds.py: no hostile seeds for " + kind)
    for name, data in seeds():
        with open(os.path.join(folder, "hostile-" + name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
