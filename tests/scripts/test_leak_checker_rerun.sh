#!/usr/bin/env bash
# shellcheck disable=SC2034  # the pieces of output are read by name
# The re-run of tests that failed only because LeakSanitizer itself died:
# ctest logs of made-up failures, and a stand-in ctest that counts its runs.
#   test_leak_checker_rerun.sh SCRIPT
set -euo pipefail
script="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The pieces of output the cases below put together (read by name).
passed='[==========] 1 test from 1 test suite ran. (12 ms total)
[  PASSED  ] 1 test.'
fatal='Tracer caught signal 11: addr=0x0 pc=0x7f0000001234 sp=0x7f0000005678
==4242==LeakSanitizer has encountered a fatal error.
==4242==HINT: For debugging, try setting environment variable LSAN_OPTIONS=verbosity=1:log_threads=1
==4242==HINT: LeakSanitizer does not work under ptrace (strace, gdb, etc)'
leak='==4242==ERROR: LeakSanitizer: detected memory leaks

Direct leak of 64 byte(s) in 1 object(s) allocated from:
    #0 0x7f in operator new(unsigned long)

SUMMARY: AddressSanitizer: 64 byte(s) leaked in 1 allocation(s).'
assertion='tests/app/test_frame.cpp:120: Failure
Expected equality of these values:
  shown
    Which is: false
  true
[  FAILED  ] Frame.SaveIsOffered (40 ms)'

# One test's entry in LastTest.log, as ctest writes it.
entry() {
  local number="$1" name="$2" output="$3" result="$4"
  printf '%s/9 Testing: %s\n%s/9 Test: %s\nCommand: "/build/tests/app/app_tests" "--gtest_filter=%s"\n' \
    "$number" "$name" "$number" "$name" "$name"
  printf 'Directory: /build/tests/app\n"%s" start time: Dec 17 05:25 UTC\nOutput:\n' "$name"
  printf -- '----------------------------------------------------------\n%s\n<end of output>\n' "$output"
  printf 'Test time =   1.20 sec\n----------------------------------------------------------\n'
  printf 'Test %s.\n"%s" end time: Dec 17 05:25 UTC\n"%s" time elapsed: 00:00:01\n' "$result" "$name" "$name"
  printf -- '----------------------------------------------------------\n\n'
}

# A stand-in for ctest: the first run fails with the logs in place, a run with
# --rerun-failed ends with the status in rerun-status.
cat >"$scratch/ctest" <<'FAKE'
#!/usr/bin/env bash
build="$2"
for a in "$@"; do
  if [ "$a" = --rerun-failed ]; then
    echo rerun >>"$build/calls"
    exit "$(cat "$build/rerun-status")"
  fi
done
echo run >>"$build/calls"
exit 1
FAKE
chmod +x "$scratch/ctest"

# case NAME EXPECTED-STATUS EXPECTED-CALLS RERUN-STATUS, the log entries on
# standard input as "NAME<TAB>OUTPUT-VARIABLE..." lines (outputs joined).
run_case() {
  local what="$1" status="$2" calls="$3" rerun_status="$4"
  local build="$scratch/$what"
  mkdir -p "$build/Testing/Temporary"
  echo "$rerun_status" >"$build/rerun-status"
  local log="$build/Testing/Temporary/LastTest.log" failed="$build/Testing/Temporary/LastTestsFailed.log"
  echo "Start testing: Dec 17 05:25 UTC" >"$log"
  echo "----------------------------------------------------------" >>"$log"
  : >"$failed"
  local number=0 name parts output part
  while IFS=$'\t' read -r name parts; do
    number=$((number + 1))
    output=""
    for part in $parts; do output+="${output:+$'\n'}${!part}"; done
    if [[ "$parts" = *fatal* || "$parts" = *leak* || "$parts" = *assertion* ]]; then
      entry "$number" "$name" "$output" Failed >>"$log"
      echo "$number:$name" >>"$failed"
    else
      entry "$number" "$name" "$output" Passed >>"$log"
    fi
  done
  echo "End testing: Dec 17 05:25 UTC" >>"$log"

  local got=0
  CTEST="$scratch/ctest" "$script" "$build" -j 4 >"$build/out" 2>&1 || got=$?
  [ "$got" = "$status" ] || fail "$what: exit status $got, not $status"
  [ "$(paste -sd' ' "$build/calls")" = "$calls" ] || fail "$what: ctest ran as '$(paste -sd' ' "$build/calls")', not '$calls'"
  if [ "$calls" = "run rerun" ]; then
    grep -qx "re-run: Frame.SaveIsOffered (LeakSanitizer fatal error)" "$build/out" || fail "$what: no re-run line"
  else
    ! grep -q "re-run:" "$build/out" || fail "$what: says it re-ran"
  fi
}

run_case fatal-alone 0 "run rerun" 0 <<'CASES'
Frame.Opens	passed
Frame.SaveIsOffered	passed fatal
CASES
run_case fatal-alone-fails-again 1 "run rerun" 1 <<'CASES'
Frame.SaveIsOffered	passed fatal
CASES
run_case leak-report 1 "run" 0 <<'CASES'
Frame.SaveIsOffered	passed leak
CASES
run_case fatal-after-leak-report 1 "run" 0 <<'CASES'
Frame.SaveIsOffered	passed leak fatal
CASES
run_case fatal-and-failed-assertion 1 "run" 0 <<'CASES'
Frame.SaveIsOffered	assertion passed fatal
CASES
# Died before the tests had all run: no PASSED line.
run_case fatal-before-the-end 1 "run" 0 <<'CASES'
Frame.SaveIsOffered	fatal
CASES
# One test may be re-run, the other not: nothing is re-run.
run_case fatal-beside-another-failure 1 "run" 0 <<'CASES'
Frame.SaveIsOffered	passed fatal
Frame.Opens	assertion
CASES

# The classifier reads the named test's entry, not its neighbours'.
build="$scratch/fatal-beside-another-failure/Testing/Temporary/LastTest.log"
[ "$("$script" --classify "$build" Frame.SaveIsOffered)" = rerun ] || fail "classify: the fatal error alone"
[ "$("$script" --classify "$build" Frame.Opens)" = fail ] || fail "classify: the failed assertion"
[ "$("$script" --classify "$build" Frame.Missing)" = fail ] || fail "classify: a test not in the log"

# A run that passes is not run again; one that leaves no logs fails.
mkdir -p "$scratch/passing"
cat >"$scratch/passing/ctest" <<'FAKE'
#!/usr/bin/env bash
echo run >>"$2/calls"
FAKE
chmod +x "$scratch/passing/ctest"
CTEST="$scratch/passing/ctest" "$script" "$scratch/passing" >/dev/null || fail "passing run: failed"
[ "$(cat "$scratch/passing/calls")" = run ] || fail "passing run: ran again"
mkdir -p "$scratch/no-logs"
if CTEST="$scratch/ctest" "$script" "$scratch/no-logs" >/dev/null 2>&1; then fail "no logs: passed"; fi

[ "$failures" = 0 ] || exit 1
echo "all cases passed"
