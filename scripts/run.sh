#!/usr/bin/env bash
# Simplifies a model into a light textured VRML97 replacement.
#   scripts/run.sh [MODEL.iv|MODEL.wrl] [OUTPUT.wrl] [more morvendil-bench options]
# Without a model it generates a small textured demo scene first.
# MORVENDIL_BUILD names another build folder than build/ (CI: the sanitizer build).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build="${MORVENDIL_BUILD:-build}"
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)" --target morvendil-bench morvendil-scenegen

mkdir -p out
model="${1:-}"
if [ -z "$model" ]; then
  model=out/demo.iv
  "$build"/bench/scenegen/morvendil-scenegen texbox 20000 "$model"
fi
output="${2:-out/$(basename "${model%.*}")-simplified.wrl}"
shift $(( $# > 2 ? 2 : $# ))

"$build"/bench/driver/morvendil-bench "$model" --resolution 64 --simplify 0.045 \
  --texture-quality 2 --texture-size 0 --save "$output" --format vrml97 --texture-format png "$@"
echo "Wrote $output (and its atlas $output.png)"
