#!/usr/bin/env bash
# Sets up what is missing, builds and runs every test: once in build/, then once more in
# build-asan/ under AddressSanitizer and UndefinedBehaviorSanitizer so memory errors fail, then
# each fuzzing harness for a bounded time (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

echo "== build (build/)"
scripts/build.sh build
echo "== tests"
ctest --test-dir build --output-on-failure --parallel "$(nproc)"

echo "== build under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
scripts/build.sh build-asan -DQUILLON_SANITIZE=ON -DQUILLON_BENCH=OFF
echo "== tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)"

echo "== fuzzing: each libFuzzer harness for 30 seconds (clang, against build/)"
QUILLON_FUZZ_SEED=1 scripts/fuzz.sh 30

echo "== web unit tests"
(cd web && npm test)

echo "== browser tests (headless Chromium against build/quillon serve)"
tests/e2e/run.sh build/quillon
