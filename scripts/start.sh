#!/usr/bin/env bash
# Sets up what is missing, builds and starts Quillon.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
exec build/quillon "$@"
