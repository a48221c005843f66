#!/usr/bin/env bash
# Sets up what is missing, builds and runs every test: once in build/, then once more in
# build-asan/ under AddressSanitizer and UndefinedBehaviorSanitizer so memory errors fail, then
# each fuzzing harness for a bounded time (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step names itself with the time taken so far, so a slow step shows where the time goes.
step() { echo "== $1 (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }
scripts/setup.sh

step "build (build/)"
scripts/build.sh build
step "tests"
ctest --test-dir build --output-on-failure --parallel "$(nproc)"

step "build under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
scripts/build.sh build-asan -DQUILLON_SANITIZE=ON -DQUILLON_BENCH=OFF
step "tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)"

step "fuzzing: each libFuzzer harness for 30 seconds, one per core (clang, against build/)"
QUILLON_FUZZ_SEED=1 scripts/fuzz.sh 30

step "web unit tests and lint"
(cd web && npm test && npm run lint)

step "browser tests (headless Chromium against build/quillon serve)"
tests/e2e/run.sh build/quillon
step "done"
