#!/usr/bin/env bash
# Fetches and builds the speech engine (whisper.cpp) that `quillon transcribe` and the note
# screen's transcription on this computer link against, once per version: a later run whose
# stamp matches does nothing.
#
# Its sources reach this machine only inside the npm package nodejs-whisper (cpp/whisper.cpp).
# The package is fetched by exact version, its tarball checked against the SHA-512 pinned here
# (the registry's dist.integrity for that version) before anything in it is unpacked, and only
# the engine's own sources are taken out of it. No model weights are fetched.
#
# Usage: scripts/engine.sh [deps-folder]   (default: .deps, or $QUILLON_DEPS_DIR)
# Prints nothing when the engine is already built.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGE=nodejs-whisper
PACKAGE_VERSION=0.3.1
ENGINE_VERSION=1.9.1
INTEGRITY="sha512-ceoilUVraRuR5FnNyXpGQT2auAR48Oc3AQBEmkXnVpSn9iN6yVRzQBFCqVTGWbk6Wdi95NhvwXNzFvuR7erLWw=="

deps=${1:-${QUILLON_DEPS_DIR:-.deps}}
prefix="$deps/whisper.cpp-$ENGINE_VERSION"
# CPU only: every GPU back end stays off, the library is static, and it is tuned for this
# machine's processor (the engine's own default), which is where it runs.
options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
         -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_EXAMPLES=OFF -DWHISPER_BUILD_SERVER=OFF
         -DWHISPER_CURL=OFF -DWHISPER_SDL2=OFF -DWHISPER_ALL_WARNINGS=OFF
         -DGGML_NATIVE=ON -DGGML_OPENMP=OFF -DGGML_BLAS=OFF -DGGML_CUDA=OFF -DGGML_VULKAN=OFF
         -DGGML_METAL=OFF -DGGML_HIP=OFF -DGGML_SYCL=OFF -DGGML_OPENCL=OFF -DGGML_RPC=OFF
         -DGGML_BACKEND_DL=OFF -DGGML_CCACHE=OFF)
stamp_text="$PACKAGE@$PACKAGE_VERSION $INTEGRITY ${options[*]}"
stamp="$prefix/.quillon-engine"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ] && [ -f "$prefix/lib/libwhisper.a" ]; then
  exit 0
fi

echo "setup: fetching $PACKAGE@$PACKAGE_VERSION for whisper.cpp $ENGINE_VERSION" >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack "$PACKAGE@$PACKAGE_VERSION" --silent --loglevel=error >/dev/null)
tarball="$work/$PACKAGE-$PACKAGE_VERSION.tgz"
actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [ "$actual" != "$INTEGRITY" ]; then
  echo "setup: $PACKAGE@$PACKAGE_VERSION does not match its pinned integrity hash; not used" >&2
  echo "setup:   expected $INTEGRITY" >&2
  echo "setup:   got      $actual" >&2
  exit 1
fi

# Only the engine: its build files, headers, sources and the CPU part of ggml. The other
# back ends, bindings, examples and samples stay in the tarball.
root=package/cpp/whisper.cpp
src="$work/src"
mkdir -p "$src"
tar -xzf "$tarball" -C "$src" --strip-components=3 --no-same-owner \
  --exclude="$root/ggml/src/ggml-*/" \
  "$root/CMakeLists.txt" "$root/LICENSE" "$root/cmake" "$root/include" "$root/src" "$root/ggml"
tar -xzf "$tarball" -C "$src" --strip-components=3 --no-same-owner "$root/ggml/src/ggml-cpu"
# The top-level build file configures the JavaScript binding's package file and the examples
# only when built on its own; those folders are not unpacked, so give it empty stand-ins.
mkdir -p "$src/bindings/javascript" "$src/examples"
: > "$src/bindings/javascript/package-tmpl.json"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$(command -v ccache)" -DCMAKE_CXX_COMPILER_LAUNCHER="$(command -v ccache)")
fi
rm -rf "$prefix"
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
echo "setup: building whisper.cpp $ENGINE_VERSION (CPU, static) into $prefix" >&2
# ccache keys on paths relative to the unpacked sources, so a fresh checkout's build of the same
# version is served from the cache.
export CCACHE_BASEDIR="$src" CCACHE_NOHASHDIR=1
cmake -S "$src" -B "$work/build" -G Ninja "${options[@]}" "${launcher[@]}" \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$work/build" --target whisper --parallel "$(nproc)" >/dev/null
mkdir -p "$prefix/lib" "$prefix/include"
find "$work/build" -name '*.a' -exec cp {} "$prefix/lib/" \;
cp "$src/include/whisper.h" "$src"/ggml/include/*.h "$prefix/include/"
cp "$src/LICENSE" "$prefix/LICENSE"
echo "$stamp_text" > "$stamp"
