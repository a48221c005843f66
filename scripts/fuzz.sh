#!/usr/bin/env bash
# Runs each libFuzzer harness of tests/fuzz/ for a bounded time from the seeds in
# tests/fuzz/seeds/ (copied: what the fuzzer adds never lands in the tree). A crash, a hang past
# 25 s, an uncaught exception or 2 GB of memory fails the run.
#
# The harnesses are compiled with clang and linked against the libraries scripts/build.sh made
# in build/ (GCC), which takes seconds; coverage feedback then comes from the harnesses and the
# headers they inline, not from the core's own code, and the core runs without sanitizers. (A
# core compiled by clang for full feedback costs a second compile of everything, and clang 14
# does not yet take all of the core: it cannot capture structured bindings in lambdas.)
# Usage: scripts/fuzz.sh [seconds per harness, default 30] [harness...]
# QUILLON_FUZZ_SEED fixes libFuzzer's random seed (the test command uses 1, so a run there can be
# repeated); unset, every run starts from a new one. Inputs reach 256 KB (QUILLON_FUZZ_MAX_LEN),
# room for the hostile files tests/fuzz/hostile_seeds.py adds to the PDF and Word seeds: a
# Word file of eight million empty paragraphs is 70 KB.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
fuzzers=("$@")
[ ${#fuzzers[@]} -gt 0 ] || fuzzers=(bridge pdf docx text learner)

out=build/fuzz
mkdir -p "$out"
libs=(build/host/libquillon_host.a)
for module in speech archive output workflow compose trends format intake records measures text common; do
  libs+=("build/core/$module/libquillon_$module.a")
done
# The speech engine, built by scripts/engine.sh.
engine=${QUILLON_DEPS_DIR:-.deps}/whisper.cpp-1.9.1/lib
libs+=("$engine/libwhisper.a" "$engine/libggml.a" "$engine/libggml-cpu.a" "$engine/libggml-base.a")
deps=($(pkg-config --libs libpcre2-8 libcrypto sqlite3 poppler-cpp poppler libzip libbrotlidec \
          libpq cpp-httplib libavformat libavcodec libswresample libavutil) -lpugixml -lhpdf -lpthread -ldl)
# Harnesses compile and run side by side, one per core: each fuzzer is a single process with a
# fixed time, so the run takes about ceil(harnesses / cores) × SECONDS.
jobs=${QUILLON_FUZZ_JOBS:-$(nproc)}
for name in "${fuzzers[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer -I. -I/usr/include/poppler \
    "tests/fuzz/${name}_fuzzer.cc" -Wl,--start-group "${libs[@]}" -Wl,--end-group "${deps[@]}" \
    -o "$out/fuzz_$name" &
done
failed=0
for pid in $(jobs -p); do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || { echo "fuzz: a harness did not compile" >&2; exit 1; }

fuzz_one() {
  local name=$1 corpus log status=0 runs peak
  corpus=$(mktemp -d)
  cp -r "tests/fuzz/seeds/$name/." "$corpus/"
  case "$name" in pdf | docx) python3 tests/fuzz/hostile_seeds.py "$name" "$corpus" ;; esac
  log="$out/fuzz-$name.log"
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
    "$out/fuzz_$name" -max_total_time="$seconds" -max_len="${QUILLON_FUZZ_MAX_LEN:-262144}" -rss_limit_mb=2048 -timeout=25 \
    -seed="${QUILLON_FUZZ_SEED:-0}" \
    -print_final_stats=1 -artifact_prefix="$out/crash-$name-" "$corpus" >"$log" 2>&1 || status=$?
  rm -rf "$corpus"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
  if [ "$status" -ne 0 ]; then
    tail -40 "$log" >&2
    echo "fuzz $name: FAILED (exit $status); the input is in $out/crash-$name-*" >&2
    return 1
  fi
  echo "fuzz $name: ${runs:-0} inputs in ${seconds} s, peak ${peak:-?} MB, no crash"
}

for name in "${fuzzers[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || failed=1; done
  fuzz_one "$name" &
done
for pid in $(jobs -p); do wait "$pid" || failed=1; done
exit "$failed"
