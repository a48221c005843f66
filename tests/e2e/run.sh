#!/usr/bin/env bash
# Runs the browser tests against a built program: headless Chromium drives `quillon serve` on
# temporary folders, with the stand-in service answering for the hosted services.
# Usage: tests/e2e/run.sh [path/to/quillon]   (default: build/quillon)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
export QUILLON_BINARY="$(realpath "${1:-$root/build/quillon}")"
mkdir -p "${QUILLON_E2E_SHOTS:-$root/build/e2e-screenshots}"
cd "$root/tests/e2e"
node --test --test-concurrency=1 $(ls *.test.mjs | sort)
