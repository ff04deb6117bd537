#!/usr/bin/env bash
# Runs every test in every build: configures, builds and tests each CMake
# preset in turn, after installing what the machine lacks.
#   scripts/test-all.sh [preset ...]     (default: all presets, then the
#                                         agreement and valgrind runs)
#
# RAYEVAL_JOBS (default: every core) bounds the compile jobs, the tests
# ctest runs at once and the runs of the checks after the presets; e.g.
# RAYEVAL_JOBS=4 on a shared machine.  A configure or build step prints a
# progress line every RAYEVAL_PROGRESS seconds (default 30) and one with
# its time when it ends.  A build folder that was made for another checkout
# (this one copied or moved) is started afresh.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

scripts/install-deps.sh || exit 1

presets=("$@")
whole=0
if [[ ${#presets[@]} -eq 0 ]]; then
  presets=(native native-asan linux-i686 windows-i686 octave fuzz)
  whole=1
fi

# wine sets up its prefix on first use; do it once, quietly, before the
# Windows tests start timing out on it.
export WINEDEBUG=-all
if [[ " ${presets[*]} " == *" windows-i686 "* ]]; then
  wineboot -i >/dev/null 2>&1 || true
fi

passed=0
failed=0
failures=()
echo "=== $rayeval_jobs jobs at once (RAYEVAL_JOBS)"
for preset in "${presets[@]}"; do
  if ! rayeval_configure "$preset" "build/$preset" || ! rayeval_build "$preset" "build/$preset"; then
    echo "=== $preset: configure or build failed"
    failed=$((failed + 1)); failures+=("$preset (build)")
    continue
  fi
  echo "=== $preset: test"
  start=$SECONDS
  log=$(mktemp)
  ctest --preset "$preset" -j "$rayeval_jobs" 2>&1 | tee "$log"
  echo "=== $preset: tests took $((SECONDS - start)) s"
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [[ -z "$summary" ]]; then
    failed=$((failed + 1)); failures+=("$preset (no test summary)")
    continue
  fi
  nfail=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
  ntotal=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
  passed=$((passed + ntotal - nfail))
  failed=$((failed + nfail))
  [[ $nfail -eq 0 ]] || failures+=("$preset ($nfail failed)")
done

# Runs that need several builds at once, each counted as one test.
if [[ $whole -eq 1 ]]; then
  for step in agreement valgrind; do
    echo "=== $step"
    start=$SECONDS
    "scripts/$step.sh"
    rc=$?
    echo "=== $step: took $((SECONDS - start)) s"
    if [[ $rc -eq 0 ]]; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1)); failures+=("$step")
    fi
  done
fi

echo
[[ ${#failures[@]} -eq 0 ]] || printf 'failing: %s\n' "${failures[@]}"
echo "total: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
