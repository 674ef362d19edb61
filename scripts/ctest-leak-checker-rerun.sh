#!/usr/bin/env bash
# Runs ctest; when it fails, runs once more the failed tests whose only fault
# was LeakSanitizer itself dying at exit ("Tracer caught signal 11 ...
# LeakSanitizer has encountered a fatal error"), which the leak checker does
# now and then under load. A test that failed in any other way (a leak report,
# a sanitizer error, a failed assertion, a crash, a timeout) fails the run and
# nothing is re-run.
#   scripts/ctest-leak-checker-rerun.sh BUILD [ctest options]
#   scripts/ctest-leak-checker-rerun.sh --classify LOG NAME
# The second form tells whether the test NAME in a ctest log (LastTest.log)
# may be re-run: it prints "rerun" or "fail". CTEST names another ctest (the
# tests of this script).
set -euo pipefail

# The output of one test in a LastTest.log.
test_output() {
  awk -v name="$2" '
    $0 ~ /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); found = ($0 == name); inside = 0; next }
    found && $0 == "Output:" { getline; inside = 1; next }
    inside && $0 == "<end of output>" { inside = 0; found = 0; next }
    inside { print }
  ' "$1"
}

# rerun: the test passed all it tested and only the leak checker died; fail:
# anything else.
classify() {
  local output
  output="$(test_output "$1" "$2")"
  local faults=(
    "ERROR: LeakSanitizer: detected memory leaks"
    "ERROR: AddressSanitizer"
    "runtime error:"
    "SUMMARY: "
    "[  FAILED  ]"
    "exceeds the threshold"  # ctest cut the output: what was cut is not known
  )
  if ! grep -qF "LeakSanitizer has encountered a fatal error" <<<"$output" ||
     ! grep -qF "[  PASSED  ]" <<<"$output"; then
    echo fail
    return
  fi
  local fault
  for fault in "${faults[@]}"; do
    if grep -qF -- "$fault" <<<"$output"; then
      echo fail
      return
    fi
  done
  echo rerun
}

if [ "${1:-}" = --classify ]; then
  classify "$2" "$3"
  exit 0
fi

build="$1"
shift
ctest=("${CTEST:-ctest}" --test-dir "$build" "$@")
"${ctest[@]}" && exit 0

temporary="$build/Testing/Temporary"
[ -f "$temporary/LastTestsFailed.log" ] && [ -f "$temporary/LastTest.log" ] || exit 1
failed=()
while IFS= read -r line; do
  [ -n "$line" ] && failed+=("${line#*:}")
done <"$temporary/LastTestsFailed.log"
[ ${#failed[@]} -gt 0 ] || exit 1
for name in "${failed[@]}"; do
  [ "$(classify "$temporary/LastTest.log" "$name")" = rerun ] || exit 1
done
for name in "${failed[@]}"; do echo "re-run: $name (LeakSanitizer fatal error)"; done
"${ctest[@]}" --rerun-failed
