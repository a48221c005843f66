#!/usr/bin/env bash
# Instructions per compose, counted by callgrind (repeatable whatever else the machine does):
# each composeNote benchmark of bench/compose_note_bench run once and twenty-one times, the
# difference divided by twenty, so that the patterns compiled on the first call are left out.
# The "Checked" variants add the value check (values read and numbers counted), which may add at
# most 20% to composing.
# Usage: bench/compose_instructions.sh [build-folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
bench="${1:-build}/bench/compose_note_bench"
command -v valgrind >/dev/null || { echo "compose_instructions: valgrind is not installed" >&2; exit 1; }
[ -x "$bench" ] || { echo "compose_instructions: $bench is not built" >&2; exit 1; }

instructions() {  # FILTER REPETITIONS -> total instructions of the run
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bench" --benchmark_filter="^$1\$" \
    --benchmark_min_time=0 --benchmark_repetitions="$2" 2>&1 |
    awk '/Collected :/ { print $4 }'
}

declare -A per_call
for name in BM_ComposeFirstSamplePlain BM_ComposeFirstSamplePlainChecked \
            BM_ComposeFirstSampleLearned BM_ComposeFirstSampleLearnedChecked; do
  one=$(instructions "$name" 1)
  many=$(instructions "$name" 21)
  per_call[$name]=$(( (many - one) / 20 ))
  printf '%-38s %12d instructions per compose\n' "$name" "${per_call[$name]}"
done
for layout in Plain Learned; do
  awk -v a="${per_call[BM_ComposeFirstSample${layout}Checked]}" \
      -v b="${per_call[BM_ComposeFirstSample${layout}]}" -v l="$layout" \
      'BEGIN { printf "%-38s %12.3f x compose alone\n", l " with both checks", a / b }'
done
