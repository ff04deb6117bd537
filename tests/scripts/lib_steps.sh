#!/usr/bin/env bash
# The scripts' shared settings and steps (scripts/lib.sh): RAYEVAL_JOBS is
# checked and bounds the runs that go side by side; a step that runs for a
# while prints progress lines with its newest build line, and one line when
# it ends; a failing step shows the end of its output and keeps its exit
# status.
#
#   tests/scripts/lib_steps.sh LIB_SH
set -uo pipefail
lib=${1:?usage: lib_steps.sh path/to/scripts/lib.sh}
work=$(mktemp -d) || exit 1
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Settings that are not whole numbers of at least 1 are refused.
for bad in 0 -3 four ''; do
  if out=$(RAYEVAL_JOBS=$bad bash -c 'source "$1"; echo "jobs $rayeval_jobs"' _ "$lib" 2>&1); then
    [[ -z $bad ]] || fail "RAYEVAL_JOBS='$bad' was taken: $out"
  fi
done
[[ $(RAYEVAL_JOBS= bash -c 'source "$1"; echo $rayeval_jobs' _ "$lib") == "$(nproc)" ]] ||
  fail "an empty RAYEVAL_JOBS is not every core"
[[ $(bash -c 'unset RAYEVAL_JOBS; source "$1"; echo $rayeval_jobs' _ "$lib") == "$(nproc)" ]] ||
  fail "without RAYEVAL_JOBS the count is not every core"
out=$(RAYEVAL_JOBS=3 bash -c 'source "$1"; echo "$rayeval_jobs $CMAKE_BUILD_PARALLEL_LEVEL $CTEST_PARALLEL_LEVEL"' _ "$lib")
[[ $out == "3 3 3" ]] || fail "RAYEVAL_JOBS=3 gave jobs, cmake and ctest levels '$out'"
RAYEVAL_PROGRESS=0 bash -c 'source "$1"' _ "$lib" 2>/dev/null && fail "RAYEVAL_PROGRESS=0 was taken"

# Progress lines while a step runs, one at its end.
out=$(RAYEVAL_PROGRESS=1 bash -c '
  source "$1"
  rayeval_step "=== probe: build" "$2/step.log" bash -c "echo \"[1/2] Building one\"; sleep 2.5; echo \"[2/2] Linking two\""
  echo "status $?"' _ "$lib" "$work")
echo "$out"
grep -q '^=== probe: build: [12] s, \[1/2\] Building one$' <<<"$out" || fail "no progress line with the newest build line"
[[ $(grep -c '^=== probe: build: [0-9]* s, ' <<<"$out") -le 3 ]] || fail "more progress lines than seconds"
grep -q '^=== probe: build: done in [23] s$' <<<"$out" || fail "no line with the step's time at its end"
grep -q '^status 0$' <<<"$out" || fail "a step that went well did not return 0"
grep -q 'Linking two' <<<"$out" && fail "the step's own output was passed on instead of kept in its log"

# A step that fails: its status, and the end of its output.
out=$(RAYEVAL_PROGRESS=5 bash -c '
  source "$1"
  rayeval_step "=== probe: build" "$2/fail.log" bash -c "echo compiler says no; exit 7"
  echo "status $?"' _ "$lib" "$work")
echo "$out"
grep -q '^=== probe: build: failed after [0-9]* s (exit status 7)' <<<"$out" || fail "no line saying the step failed"
grep -q '^compiler says no$' <<<"$out" || fail "the failing step's output was not shown"
grep -q '^status 7$' <<<"$out" || fail "the failing step's exit status was lost"

# rayeval_throttle: never more than RAYEVAL_JOBS runs side by side.
out=$(RAYEVAL_JOBS=2 bash -c '
  source "$1"
  for i in 1 2 3 4 5 6; do
    rayeval_throttle
    { echo "+ $(date +%s.%N)" >>"$2/runs"; sleep 0.4; echo "- $(date +%s.%N)" >>"$2/runs"; } &
  done
  wait' _ "$lib" "$work" 2>&1)
most=$(sort -k2 -n "$work/runs" | awk '$1 == "+" { n++; if (n > m) m = n } $1 == "-" { n-- } END { print m }')
ran=$(grep -c '^+' "$work/runs")
echo "runs: $ran, at most $most at once"
[[ $ran -eq 6 ]] || fail "$ran of 6 runs ran"
[[ $most -le 2 ]] || fail "$most runs at once with RAYEVAL_JOBS=2"
[[ $most -eq 2 ]] || fail "the runs did not go side by side ($most at once)"

if [[ $failures -eq 0 ]]; then
  echo "settings and steps: ok"
  exit 0
fi
echo "$failures check(s) failed"
exit 1
