#!/usr/bin/env bash
# Simplifies a model into a light textured VRML97 replacement.
#   scripts/run.sh [MODEL.iv|MODEL.wrl] [OUTPUT.wrl] [more morvendil-bench options]
# Without a model it generates a small textured demo scene first; without an
# output it writes out/MODEL-simplified.wrl in the project folder, named after
# the format among the options (.x3d for --format x3d, .iv for --format
# inventor), its atlas beside it as that name plus .png or .jpg. Paths given
# (the two above and any in the options, such as --save) are the caller's: they
# are taken from the folder the script is called from. An argument that starts
# with "--" is an option; write a path that starts so as ./--name.
# MORVENDIL_BUILD names another build folder than build/ (CI: the sanitizer
# build), in the project folder unless absolute. MORVENDIL_SKIP_BUILD=1 uses
# the driver already built there, as the tests of this script do.
set -euo pipefail
project="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

build="${MORVENDIL_BUILD:-build}"
[[ "$build" = /* ]] || build="$project/$build"
if [ "${MORVENDIL_SKIP_BUILD:-}" != 1 ]; then
  "$project/scripts/install-deps.sh"
  cmake -S "$project" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" -j "$(nproc)" --target morvendil-bench morvendil-scenegen
fi

model=""
output=""
if [ $# -gt 0 ] && [[ "$1" != --* ]]; then model="$1"; shift; fi
if [ $# -gt 0 ] && [[ "$1" != --* ]]; then output="$1"; shift; fi
if [ -z "$model" ]; then
  mkdir -p "$project/out"
  model="$project/out/demo.iv"
  "$build"/bench/scenegen/morvendil-scenegen texbox 20000 "$model"
fi

# The driver takes the last --save, --format and --texture-format it is given:
# those of the options after the two paths win over the defaults here.
saved=""
format=vrml97
texture_format=png
options=("$@")
for ((i = 0; i < ${#options[@]}; ++i)); do
  case "${options[i]}" in
    --save) saved="${options[i + 1]:-}"; i=$((i + 1)) ;;
    --format) format="${options[i + 1]:-}"; i=$((i + 1)) ;;
    --texture-format) texture_format="${options[i + 1]:-}"; i=$((i + 1)) ;;
    --*) [[ "${options[i + 1]:-}" = --* ]] || i=$((i + 1)) ;;  # its value, if it takes one
  esac
done
# The default output carries the extension a client expects of its format (an
# unknown format is refused by the driver before it writes anything).
if [ -z "$output" ]; then
  case "$format" in
    x3d) extension=x3d ;;
    inventor) extension=iv ;;
    *) extension=wrl ;;
  esac
  mkdir -p "$project/out"
  name="$(basename -- "$model")"
  output="$project/out/${name%.*}-simplified.$extension"
fi
[ -n "$saved" ] || saved="$output"
atlas=""
case "$texture_format" in
  png) atlas="$saved.png" ;;
  jpeg) atlas="$saved.jpg" ;;
esac

# The atlas is written only for a textured result: it counts as written when
# it is there after the run and was not there, the same file, before.
state() { stat -c '%i %y' -- "$1" 2>/dev/null || true; }
before=""
[ -z "$atlas" ] || before="$(state "$atlas")"

# The driver runs in the caller's folder, so that it reads and writes the
# caller's paths as they were given.
"$build"/bench/driver/morvendil-bench "$model" --resolution 64 --simplify 0.045 \
  --texture-quality 2 --texture-size 0 --save "$output" --format vrml97 --texture-format png "$@"

if [ -n "$atlas" ] && [ -e "$atlas" ] && [ "$(state "$atlas")" != "$before" ]; then
  echo "Wrote $saved (and its atlas $atlas)"
else
  echo "Wrote $saved"
fi
