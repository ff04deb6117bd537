#!/usr/bin/env bash
# The benchmark command (not a test: it asserts no time).  Builds what it
# needs, writes the benchmark scenes as one cases file, then times the same
# cases
#   1. through the native module, the shipped rayeval.mexglx and rayeval.dll
#      (under wine), each loaded by the stand-in host's loader (bench_runner:
#      monotonic clock, best of 2 to 7 calls, peak of the call's mxCalloc/
#      mxMalloc blocks), one build after the other;
#   2. in ONE Octave process, the Octave module and the vectorized
#      pure-Octave implementation (bench/octave/rayeval_vectorized.m) side
#      by side, checking every result bit for bit;
# prints one table, writes it to dist/bench/bench_table.txt and draws
# dist/figures/bench_boxes.png (time against boxes, log-log).  At the end
# the answers of all four builds are held against each other as in the
# agreement run (lengths bit for bit, coefficients within a few ulps).
#
#   scripts/bench.sh [--before DIR]
#   scripts/bench.sh --specular
#   scripts/bench.sh --peer [ROUNDS]
#
# --specular: only the specular search (bench/specular_bench.cpp, Google
# Benchmark on the native build): the 32 x 32 city without a length bound
# and the 128 x 128 city with maxlength 1000, one transmitter and 1,000
# receivers, order 2 with the ground; the search alone and with rayeval's
# evaluation of the paths it finds.  Takes well under a minute.
#
# --peer: only Embree 3 as a peer of the box screening (bench/embree_peer.cpp,
# Google Benchmark on the native build, which builds it where libembree-dev
# is installed; scripts/install-deps.sh brings it).  On the segments a call
# screens in scene 1, the 32 x 32 and the 128 x 128 city: ours (the batch
# screen or the tree, as the walk uses them) against Embree's triangles and
# a user geometry with our box test, single rays, packets of 4, 8 and 16
# and streams, each answer held against ours (the user geometry's must
# agree: a disagreement fails the run).  ROUNDS rounds (default 5), ours
# and Embree's queries taking turns in each, the best of the rounds kept,
# all on one core (the last one this process may use, or
# RAYEVAL_BENCH_CPU).  Prints per scene ours and Embree's best ns per
# segment, which query that is, ours / Embree, the disagreements and the
# build times.  Takes about two minutes for five rounds.
#
# --before DIR: DIR holds the rayeval.mex of another version (e.g. the
# dist/octave of an older commit's build), timed beside the current one.
# Takes about 5 to 10 minutes; RAYEVAL_BUILD_ROOT puts the build folders
# elsewhere than build/.  RAYEVAL_JOBS (default: every core) bounds the
# compile jobs of the builds; the timed runs go one at a time anyway.  A
# build step prints a progress line every RAYEVAL_PROGRESS seconds
# (default 30), and a build folder made for another checkout (this one
# copied or moved) starts afresh.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/lib.sh
export WINEDEBUG=-all

before=
specular=
peer=
peer_rounds=5
while [[ $# -gt 0 ]]; do
  case $1 in
    --before) before=$(cd "$2" && pwd) || exit 1; shift 2 ;;
    --specular) specular=1; shift ;;
    --peer)
      peer=1; shift
      if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then peer_rounds=$1; shift; fi
      [[ $peer_rounds -ge 1 ]] || { echo "bench: --peer takes a number of rounds of at least 1"; exit 2; } ;;
    *) echo "usage: $0 [--before DIR] | --specular | --peer [ROUNDS]"; exit 2 ;;
  esac
done
if [[ -n $before && ! -f $before/rayeval.mex ]]; then
  echo "bench: no rayeval.mex in $before"; exit 2
fi

builds=${RAYEVAL_BUILD_ROOT:-$root/build}
build() { # preset [targets...]; the shipped files land in dist/
  local preset=$1; shift
  rayeval_build "$preset" "$builds/$preset" "$@" || { echo "bench: building $preset failed"; exit 1; }
}
if [[ -n $specular ]]; then
  build native specular_bench
  # Best of three repetitions, one core, the search's own counters.
  exec "$builds/native/bin/specular_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
fi
if [[ -n $peer ]]; then
  # A build folder configured before Embree was installed has no peer:
  # configure it again once, and say so if Embree is still not found.
  if [[ -f $builds/native/build.ninja ]] && ! grep -q 'bin/embree_peer' "$builds/native/build.ninja"; then
    rayeval_configure native "$builds/native" || { echo "bench: configuring native failed"; exit 1; }
  fi
  if [[ ! -f $builds/native/build.ninja ]]; then
    rayeval_configure native "$builds/native" || { echo "bench: configuring native failed"; exit 1; }
  fi
  if ! grep -q 'bin/embree_peer' "$builds/native/build.ninja"; then
    echo "bench: Embree 3 was not found, so the native build has no embree_peer;" \
         "scripts/install-deps.sh installs libembree-dev (as root)"
    exit 1
  fi
  build native embree_peer
  cpu=${RAYEVAL_BENCH_CPU:-$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}
  echo "bench: Embree as a peer, $peer_rounds rounds on core $cpu"
  exec taskset -c "$cpu" "$builds/native/bin/embree_peer" --rounds="$peer_rounds"
fi
echo "bench: building native, linux-i686, windows-i686 and octave"
build native bench_cases bench_runner agreement_compare rayeval
build linux-i686 bench_runner rayeval
build windows-i686 bench_runner rayeval
build octave

work=$builds/bench
mkdir -p "$work" dist/bench dist/figures
rm -f "$work"/*.res "$work"/*.times "$work"/*.times.*
$builds/native/bin/bench_cases "$work/cases.bin" "$work/index.txt" || exit 1

start=$SECONDS
# The three builds run one after the other, so a busy moment of a shared
# machine would fall on one of them only: they take turns, three rounds,
# and each case keeps its best time.
wineboot -i >/dev/null 2>&1 || true
rounds=3
for round in $(seq $rounds); do
  echo "bench: round $round of $rounds: native module, rayeval.mexglx, rayeval.dll (wine) through the loader"
  $builds/native/bin/bench_runner $builds/native/modules/rayeval.mexa64 \
    "$work/cases.bin" "$work/native.res" "$work/native.times.$round" 1 || exit 1
  $builds/linux-i686/bin/bench_runner dist/linux-i686/rayeval.mexglx \
    "$work/cases.bin" "$work/linux-i686.res" "$work/linux-i686.times.$round" 1 || exit 1
  wine $builds/windows-i686/bin/bench_runner.exe "$root/dist/windows-i686/rayeval.dll" \
    "$work/cases.bin" "$work/windows-i686.res" "$work/windows-i686.times.$round" 1 || exit 1
done
# case, best seconds, calls, peak bytes: the best of the rounds.
for build in native linux-i686 windows-i686; do
  awk -F'\t' -v OFS='\t' '{
      if (!($1 in best) || $2 < best[$1]) best[$1] = $2
      calls[$1] += $3
      if ($4 > peak[$1]) peak[$1] = $4
      if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
    } END { for (i = 1; i <= n; ++i) { c = order[i]; print c, best[c], calls[c], peak[c] } }' \
    "$work/$build".times.* >"$work/$build.times" || exit 1
  rm -f "$work/$build".times.*
done
echo "bench: loader runs took $((SECONDS - start)) s"

start=$SECONDS
echo "bench: Octave module and pure Octave, side by side"
# Started like every Octave process of the project (octave-run.sh: no
# history, figures closed, an error report anywhere fails the run); the
# folders reach Octave as environment variables, not inside its code.
RAYEVAL_BENCH_OCTAVE=$root/bench/octave RAYEVAL_BENCH_WORK=$work RAYEVAL_BENCH_MEX=$root/dist/octave \
RAYEVAL_BENCH_TABLE=$root/dist/bench/bench_table.txt RAYEVAL_BENCH_PLOT=$root/dist/figures/bench_boxes.png \
RAYEVAL_BENCH_BEFORE=$before scripts/octave-run.sh "
  addpath (getenv ('RAYEVAL_BENCH_OCTAVE'));
  rayeval_bench_run (getenv ('RAYEVAL_BENCH_WORK'), getenv ('RAYEVAL_BENCH_MEX'), ...
                     getenv ('RAYEVAL_BENCH_TABLE'), getenv ('RAYEVAL_BENCH_PLOT'), ...
                     getenv ('RAYEVAL_BENCH_BEFORE'));" \
  || { echo "bench: the Octave run failed"; exit 1; }
echo "bench: Octave run took $((SECONDS - start)) s"

echo "bench: the builds' answers against each other"
$builds/native/bin/agreement_compare "$work/cases.bin" native="$work/native.res" \
  linux-i686="$work/linux-i686.res" windows-i686="$work/windows-i686.res" octave="$work/octave.res" \
  --bound 32 --bound-with windows-i686=64
