#!/usr/bin/env bash
# Times `quillon import scan` over a 1,000-note archive (a third each text, Word and PDF, plus
# reprints) against `quillon extract` over the same files: the scan reads every file as the
# extraction does and adds finding names and dates, reading values, hashing and grouping.
# Target: the scan takes at most 1.3 times as long as the extraction alone.
# Whole-process wall and CPU time, best of three runs each. The archive is made once by
# tools/intake_corpus.py --archive (needs LibreOffice) in <build>/archive-corpus.
#
#   bench/archive_scan.sh [build-folder]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
corpus="$build/archive-corpus"
runs=3

if [[ ! -x "$build/quillon" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$build" quillon
fi
if [[ ! -d "$corpus/archive" || $(ls "$corpus/archive" | wc -l) -lt 1000 ]]; then
  tools/intake_corpus.py "$corpus" --archive --count 1000 --seed 7
fi
files=("$corpus"/archive/*)

source bench/timing.sh

read -r extract_wall extract_cpu <<<"$(best_ms "$build/quillon" extract "${files[@]}")"
read -r scan_wall scan_cpu <<<"$(best_ms "$build/quillon" import scan "$corpus/archive")"
groups=$("$build/quillon" import scan --json "$corpus/archive" 2>/dev/null |
  python3 -c 'import json, sys
d = json.load(sys.stdin)
print(len(d["groups"]), sum(len(g["notes"]) for g in d["groups"]),
      sum(len(g["duplicates"]) for g in d["groups"]), len(d["errors"]))')
read -r n_groups n_notes n_duplicates n_errors <<<"$groups"

printf '%-40s %6d ms wall %6d ms cpu\n' "quillon extract (${#files[@]} files)" "$extract_wall" "$extract_cpu"
printf '%-40s %6d ms wall %6d ms cpu\n' "quillon import scan (same folder)" "$scan_wall" "$scan_cpu"
awk -v sw="$scan_wall" -v ew="$extract_wall" -v sc="$scan_cpu" -v ec="$extract_cpu" \
  'BEGIN { printf "scan / extract: %.2fx wall, %.2fx cpu (target <= 1.3x)\n", sw / ew, sc / ec }'
echo "scan found $n_groups patients, $n_notes notes to import, $n_duplicates duplicates, $n_errors errors"
