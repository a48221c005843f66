#!/usr/bin/env bash
# Installs what Quillon needs to build and test on Debian 12, and nothing when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpcre2-dev nlohmann-json3-dev libvalijson-dev libssl-dev libcli11-dev libsqlite3-dev
  libpoppler-cpp-dev libpoppler-private-dev libzip-dev libpugixml-dev libhpdf-dev libbrotli-dev libcpp-httplib-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev ffmpeg
  poppler-utils sqlite3 ccache espeak-ng python3 valgrind
  postgresql-15 libpq-dev
  chromium
  libwebkit2gtk-4.1-dev xvfb xauth
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node packages of the web content, the browser tests and the stand-in service: installed
# from their lock files, again only when the lock file changed since the last install.
for dir in web tests/e2e tools/dev-service; do
  [ -f "$dir/package-lock.json" ] || continue
  stamp="$dir/node_modules/.quillon-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    echo "setup: npm ci in $dir" >&2
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
done

# The speech engine, fetched and built once per version (scripts/engine.sh says how).
scripts/engine.sh
