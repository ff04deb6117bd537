#!/usr/bin/env bash
# Bounded fuzzing of the two gateways (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer, against the stand-in host).
#
#   scripts/fuzz.sh [seconds]        build the fuzz preset, run each target
#                                    for that long (default 60) side by side
#   scripts/fuzz.sh --run PROGRAM NAME SECONDS WORKDIR
#                                    run one target (what ctest calls)
#
# The seed corpus (tests/fuzz/corpus/NAME) and the regression inputs
# (tests/fuzz/regressions/NAME) are read, never written: new inputs go to
# WORKDIR/NAME/corpus, findings to WORKDIR/NAME/findings.  A finding fails
# the run; copy it into tests/fuzz/regressions/NAME once it is mended, so
# that the native-asan tests replay it from then on.
#
# RAYEVAL_JOBS (default: every core) bounds the compile jobs and the
# targets run at once (both when it allows two).  The build step prints a
# progress line every RAYEVAL_PROGRESS seconds (default 30); a build folder
# made for another checkout (this one copied or moved) starts afresh.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

run_one() {
  local program=$1 name=$2 seconds=$3 work=$4
  local dir=$work/$name
  mkdir -p "$dir/corpus" "$dir/findings"
  rm -f "$dir/findings"/*
  local log=$dir/fuzz.log
  local start=$SECONDS
  # -rss_limit_mb: the sanitizers' own memory counts; -timeout: a single
  # input that runs for seconds is a finding too.
  "$program" "$dir/corpus" "$root/tests/fuzz/corpus/$name" "$root/tests/fuzz/regressions/$name" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=4096 \
    -use_value_profile=1 -print_final_stats=1 -artifact_prefix="$dir/findings/" \
    >"$log" 2>&1
  local rc=$?
  local elapsed=$((SECONDS - start))
  local execs findings
  execs=$(grep -E '^stat::number_of_executed_units:' "$log" | tail -n 1 | awk '{print $2}')
  findings=$(find "$dir/findings" -type f | wc -l)
  local units
  units=$(find "$dir/corpus" -type f | wc -l)
  local cov
  cov=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  printf 'fuzz %-10s: %s executions in %ss, %s findings, corpus %s inputs, %s\n' \
    "$name" "${execs:-?}" "$elapsed" "$findings" "$units" "${cov:-no coverage line}"
  if [[ $rc -ne 0 || $findings -ne 0 ]]; then
    echo "fuzz $name: FAILED (exit $rc); the end of $log:"
    grep -v '^#' "$log" | tail -n 40
    ls "$dir/findings"
    return 1
  fi
  return 0
}

if [[ ${1:-} == --run ]]; then
  shift
  run_one "$@"
  exit $?
fi

seconds=${1:-60}
cd "$root"
source scripts/lib.sh
if ! rayeval_configure fuzz build/fuzz || ! rayeval_build fuzz build/fuzz; then
  echo "fuzz: build failed"; exit 1
fi
work=$root/build/fuzz/fuzz-work
mkdir -p "$work"
# At most RAYEVAL_JOBS targets at once; each one's exit status goes to a
# file.
for name in rayeval intersects specular_search; do
  rm -f "$work/$name.status"
  rayeval_throttle
  { run_one "build/fuzz/bin/fuzz_$name" "$name" "$seconds" "$work"; echo $? >"$work/$name.status"; } &
done
wait
status=0
for name in rayeval intersects specular_search; do
  [[ $(cat "$work/$name.status" 2>/dev/null) == 0 ]] || status=1
done
exit $status
