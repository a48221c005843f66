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

# "wall cpu" in milliseconds, each the best of $runs runs of "$@" (cpu: user + system time).
best_ms() {
  local best_wall="" best_cpu="" times wall cpu
  for _ in $(seq "$runs"); do
    times=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
    read -r wall cpu <<<"$(awk '{ printf "%d %d", $1 * 1000, ($2 + $3) * 1000 }' <<<"$times")"
    if [[ -z "$best_wall" || $wall -lt $best_wall ]]; then best_wall=$wall; fi
    if [[ -z "$best_cpu" || $cpu -lt $best_cpu ]]; then best_cpu=$cpu; fi
  done
  echo "$best_wall $best_cpu"
}

read -r extract_wall extract_cpu <<<"$(best_ms "$build/quillon" extract "${files[@]}")"
read -r scan_wall scan_cpu <<<"$(best_ms "$build/quillon" import scan "$corpus/archive")"
groups=$("$build/quillon" import scan "$corpus/archive" 2>/dev/null |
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
