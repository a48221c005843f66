#!/usr/bin/env bash
# Runs the browser tests against a built program: headless Chromium drives `quillon serve` on
# temporary folders, with the stand-in service answering for the hosted services.
# Usage: tests/e2e/run.sh [path/to/quillon]
set -euo pipefail
cd "$(dirname "$0")"
export QUILLON_BINARY="$(realpath "${1:-../../build/quillon}")"
mkdir -p ../../build/e2e-screenshots
node --test --test-concurrency=1 app.test.mjs
