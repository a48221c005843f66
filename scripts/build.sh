#!/usr/bin/env bash
# Configures (once) and builds Quillon into build/ (the program is build/quillon).
# Usage: scripts/build.sh [build-folder] [extra cmake options…]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_WERROR=ON "$@" >/dev/null
fi

# The web content is embedded into the program, so it is built first whenever its sources are
# newer than its last build. The quick-start guide is drawn by the program itself: when it is
# missing or older than its drawing code, it is written into the content and packed again.
web_sources=(web/src web/public web/index.html web/vite.config.ts web/package-lock.json web/scripts
             host/rpc/contract.json)
if [ -d web/node_modules ] && { [ ! -f web/dist/index.html ] ||
   [ -n "$(find "${web_sources[@]}" -newer web/dist/index.html -print -quit)" ]; }; then
  echo "build: web content" >&2
  (cd web && npm run build --silent >/dev/null)
fi
guide=web/dist/quick-start.pdf
guide_stale() {
  [ -f web/dist/index.html ] && { [ ! -f "$guide" ] || [ host/cli/quickstart_commands.cc -nt "$guide" ]; }
}
# An older program may not draw the guide yet; the pass after the build does.
if guide_stale && [ -x "$dir/quillon" ]; then "$dir/quillon" quick-start "$guide" 2>/dev/null || true; fi
cmake --build "$dir" --parallel "$(nproc)"
if guide_stale; then
  "$dir/quillon" quick-start "$guide"
  cmake --build "$dir" --parallel "$(nproc)"
fi
