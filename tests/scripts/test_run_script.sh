#!/usr/bin/env bash
# The main-job command run from another folder on a tiny generated scene: the
# paths given are the caller's (spaces and leading dashes too, and a --save
# among the options), and it names the atlas it wrote; without an output path
# the file is named after its format. Uses the build the
# tests run in instead of building.
#   test_run_script.sh PROJECT BUILD
set -euo pipefail
project="$1"
build="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

caller="$scratch/the caller"
mkdir -p "$caller/models" "$caller/-results"
cd "$caller"
"$build/bench/scenegen/morvendil-scenegen" texbox 300 "models/-box one.iv" >/dev/null

# run.sh ARGS... with a small grid; its output in $scratch/out.
job() {
  MORVENDIL_SKIP_BUILD=1 MORVENDIL_BUILD="$build" "$project/scripts/run.sh" "$@" --resolution 12 \
    >"$scratch/out" 2>&1
}
last_line() { tail -n 1 "$scratch/out"; }
vrml() { head -c 15 "$1" 2>/dev/null; }

if job "models/-box one.iv" "-results/box one.wrl"; then
  [ "$(vrml "./-results/box one.wrl")" = "#VRML V2.0 utf8" ] || fail "png: no model in the caller's folder"
  [ "$(head -c 4 "./-results/box one.wrl.png" | tail -c 3)" = PNG ] || fail "png: no PNG atlas beside it"
  [ "$(last_line)" = "Wrote -results/box one.wrl (and its atlas -results/box one.wrl.png)" ] ||
    fail "png: says '$(last_line)'"
else
  fail "png: the job failed: $(cat "$scratch/out")"
fi

if job "models/-box one.iv" "-results/jpeg.wrl" --texture-format jpeg; then
  [ -s "./-results/jpeg.wrl.jpg" ] || fail "jpeg: no JPEG atlas"
  [ ! -e "./-results/jpeg.wrl.png" ] || fail "jpeg: a PNG atlas too"
  [ "$(last_line)" = "Wrote -results/jpeg.wrl (and its atlas -results/jpeg.wrl.jpg)" ] ||
    fail "jpeg: says '$(last_line)'"
else
  fail "jpeg: the job failed: $(cat "$scratch/out")"
fi

# An earlier atlas that the run does not write is not reported as written.
echo "an earlier atlas" >"./-results/plain.wrl.png"
if job "models/-box one.iv" "-results/plain.wrl" --texture-format none; then
  [ "$(vrml "./-results/plain.wrl")" = "#VRML V2.0 utf8" ] || fail "none: no model"
  [ "$(cat "./-results/plain.wrl.png")" = "an earlier atlas" ] || fail "none: the earlier atlas changed"
  [ "$(last_line)" = "Wrote -results/plain.wrl" ] || fail "none: says '$(last_line)'"
else
  fail "none: the job failed: $(cat "$scratch/out")"
fi

# A --save among the options wins over the output path, in the caller's folder too.
if job "models/-box one.iv" "-results/unused.wrl" --save "-results/saved.wrl"; then
  [ "$(vrml "./-results/saved.wrl")" = "#VRML V2.0 utf8" ] || fail "--save: no model"
  [ ! -e "./-results/unused.wrl" ] || fail "--save: wrote the output path as well"
  [ "$(last_line)" = "Wrote -results/saved.wrl (and its atlas -results/saved.wrl.png)" ] ||
    fail "--save: says '$(last_line)'"
else
  fail "--save: the job failed: $(cat "$scratch/out")"
fi

# Without an output it writes into the project's out/, named after the format
# (the last --format given); a copy of the script in a scratch project keeps
# the real project's out/ as it was.
copy="$scratch/project"
mkdir -p "$copy/scripts"
cp "$project/scripts/run.sh" "$copy/scripts/run.sh"
default_job() {
  MORVENDIL_SKIP_BUILD=1 MORVENDIL_BUILD="$build" "$copy/scripts/run.sh" "$@" --resolution 12 \
    </dev/null >"$scratch/out" 2>&1
}
# options | the file written | its first bytes
while IFS='|' read -r options file start; do
  rm -rf "$copy/out"
  read -r -a words <<<"$options"
  if default_job "models/-box one.iv" "${words[@]}"; then
    written="$(cd "$copy/out" && ls | LC_ALL=C sort)"
    [ "$written" = "$(printf '%s\n' "$file" "$file.png" | LC_ALL=C sort)" ] ||
      fail "default ($options): wrote '$written', not $file and its atlas"
    [ "$(head -c ${#start} "$copy/out/$file" 2>/dev/null)" = "$start" ] ||
      fail "default ($options): $file does not start with '$start'"
    [ "$(last_line)" = "Wrote $copy/out/$file (and its atlas $copy/out/$file.png)" ] ||
      fail "default ($options): says '$(last_line)'"
  else
    fail "default ($options): the job failed: $(cat "$scratch/out")"
  fi
done <<'CASES'
|-box one-simplified.wrl|#VRML V2.0 utf8
--format x3d|-box one-simplified.x3d|<?xml
--format inventor|-box one-simplified.iv|#Inventor V2.1
--format x3d --format vrml97|-box one-simplified.wrl|#VRML V2.0 utf8
--format vrml97 --format x3d|-box one-simplified.x3d|<?xml
CASES

# A model that is not there is named as the caller gave it, and nothing is written.
if job "models/missing.iv" "-results/missing.wrl"; then
  fail "missing model: the job succeeded"
else
  [ ! -e "./-results/missing.wrl" ] || fail "missing model: wrote a model"
fi

[ "$failures" = 0 ] || exit 1
echo "all cases passed"
