#!/usr/bin/env bash
# Times `quillon extract` on 200 synthetic notes against other readers of the same files:
#   PDF:  quillon extract (one process for all files)  vs  pdftotext started once per file,
#         and vs pdf.js under node reading each page's text items with their font names;
#   Word: quillon extract (one process)  vs  mammoth converting each file to HTML in node.
# Whole-process wall and CPU time, best of three runs. The node peers are installed here only, into
# bench/peers/intake/node_modules from their lock file; they are never part of the product.
# The corpus is made once by tools/intake_corpus.py (needs LibreOffice) in <build>/intake-corpus.
#
#   bench/intake_peers.sh [build-folder]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
corpus="$build/intake-corpus"
runs=3

if [[ ! -x "$build/quillon" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$build" quillon
fi
if [[ ! -d "$corpus/pdf" || $(ls "$corpus/pdf" | wc -l) -lt 200 ]]; then
  tools/intake_corpus.py "$corpus" --count 200 --seed 7
fi
(cd bench/peers/intake && npm ci --no-audit --no-fund --silent)

pdfs=("$corpus"/pdf/*.pdf)
docs=("$corpus"/docx/*.docx)

source bench/timing.sh

pdftotext_each() {
  for f in "${pdfs[@]}"; do pdftotext -q "$f" -; done
}

ours_pdf=$(best_ms "$build/quillon" extract "${pdfs[@]}")
ours_docx=$(best_ms "$build/quillon" extract "${docs[@]}")
pdftotext_ms=$(best_ms pdftotext_each)
pdfjs_ms=$(best_ms node bench/peers/intake/pdfjs_text.mjs "${pdfs[@]}")
mammoth_ms=$(best_ms node bench/peers/intake/mammoth_html.mjs "${docs[@]}")
pdfjs_inner=$(node bench/peers/intake/pdfjs_text.mjs "${pdfs[@]}")
mammoth_inner=$(node bench/peers/intake/mammoth_html.mjs "${docs[@]}")

node -e '
  const args = process.argv.slice(1);
  const [ours_pdf, ours_docx, pdftotext, pdfjs, mammoth] =
      args.slice(0, 5).map((s) => s.split(" ").map(Number));
  const [pdfjsInner, mammothInner] = args.slice(5).map((s) => JSON.parse(s).ms);
  const row = (name, [wall, cpu], ours) =>
    console.log(`${name.padEnd(46)} ${String(wall).padStart(6)} ms wall ${String(cpu).padStart(6)} ms cpu` +
                (ours ? `   quillon ${(wall / ours[0]).toFixed(1)}x faster (cpu ${(cpu / ours[1]).toFixed(1)}x)` : ""));
  console.log("200 PDF notes (best of 3 runs):");
  row("  quillon extract, one process", ours_pdf);
  row("  pdftotext, once per file", pdftotext, ours_pdf);
  row("  pdf.js text items + fonts, one node process", pdfjs, ours_pdf);
  console.log(`    (pdf.js inside node, start-up excluded: ${pdfjsInner.toFixed(0)} ms)`);
  console.log("200 Word notes (best of 3 runs):");
  row("  quillon extract, one process", ours_docx);
  row("  mammoth to HTML, one node process", mammoth, ours_docx);
  console.log(`    (mammoth inside node, start-up excluded: ${mammothInner.toFixed(0)} ms)`);
' "$ours_pdf" "$ours_docx" "$pdftotext_ms" "$pdfjs_ms" "$mammoth_ms" "$pdfjs_inner" "$mammoth_inner"
