#!/usr/bin/env bash
# Side-by-side timing of the note PDF renderer against pdf-lib under node, on the same
# three-page note with the same standard fonts. pdf-lib is installed here only, into
# bench/peers/pdf-lib/node_modules, from its lock file; it is never part of the product.
#
#   bench/output_pdf_peer.sh [build-folder]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
note="tests/output/three_page_note.json"

if [[ ! -x "$build/bench/output_pdf_bench" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$build" output_pdf_bench
fi
(cd bench/peers/pdf-lib && npm ci --no-audit --no-fund --silent)

ours=$("$build/bench/output_pdf_bench" --benchmark_filter=BM_RenderNotePdfThreePages \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json |
  node -e 'const r = JSON.parse(require("fs").readFileSync(0, "utf8")).benchmarks
             .find((b) => b.aggregate_name === "median"); console.log(JSON.stringify(r))')
peer=$(node bench/peers/pdf-lib/render.mjs "$note" 300)

node -e '
  const [ours, peer] = process.argv.slice(1).map((s) => JSON.parse(s));
  const ms = (us) => (us / 1000).toFixed(3);
  console.log(`quillon renderNotePdf: ${ms(ours.real_time)} ms wall, ${ms(ours.cpu_time)} ms CPU per three-page note (median of 5)`);
  console.log(`pdf-lib 1.17.1 (node): ${peer.msPerDocument.toFixed(3)} ms wall, ${peer.cpuMsPerDocument.toFixed(3)} ms CPU per three-page note (mean, one process)`);
  console.log(`ratio: ${(peer.msPerDocument * 1000 / ours.real_time).toFixed(1)}x wall, ${(peer.cpuMsPerDocument * 1000 / ours.cpu_time).toFixed(1)}x CPU`);
' "$ours" "$peer"
