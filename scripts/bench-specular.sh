#!/usr/bin/env bash
# Speed of the specular search (a benchmark command, not a test: it asserts
# no time).  On one core, in one Octave process, side by side:
#   the benchmarks' 32 x 32 city (bench/bench_scenes.h: 1,024 buildings),
#   one transmitter 25 m up in a street near its middle and 1,000 receivers
#   1.5 m up along its streets (bench/octave/specular_bench_links.m, the
#   links of bench/specular_bench.cpp), order 2 with the ground z0 = 0, no
#   bound on the length; then the 128 x 128 city
#   (16,384 buildings) with maxlength 1000 and the same links.  For each:
#     - the compiled search specular_search (best of ROUNDS calls),
#     - rayeval evaluating its result (arguments built straight from the
#       search's output; every path must come back not blocked),
#     - the pure-Octave search bench/octave/specular_search_octave.m (one
#       call), with the agreement: same paths, same order, points bit for
#       bit.
# Before timing, the pure-Octave search is checked against a brute-force
# loop over every face sequence on small random cities, and the module
# against both (bench/octave/check_specular_search_octave.m).  Without a
# built module the pure-Octave search runs alone and the table says so.
#
#   scripts/bench-specular.sh [--rounds N] [--subset N]
#   scripts/bench-specular.sh --trace [--rounds N]
#
# --trace      instead: rayeval_trace in the 32 x 32 city with the same
#              links, without antennas and with antennas at both ends,
#              interleaved in each round (bench/octave/trace_bench.m;
#              about a minute at 5 rounds)
# --rounds N   calls of the module and of rayeval, best kept (default 3);
#              with --trace the rounds of the three roads
# --subset N   the pure-Octave search in the 128 x 128 city on the first N
#              links only (default 1000: all of them)
#
# The buildings come from bench/city_boxes (native build), the modules from
# the octave build.  RAYEVAL_JOBS (default: every core) bounds the compile
# jobs; the timed run is pinned to one core (the last one this process may
# use) with the math libraries' threads set to one.  Takes about 5 minutes.
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
source scripts/lib.sh
usage() {
  sed -n '2,/^set -uo/{/^set -uo/!s/^# \{0,1\}//p;}' "$0" >&2
  exit 2
}
rounds=3 subset=1000 trace=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --trace) trace=1; shift ;;
    --rounds) [[ $# -ge 2 ]] || usage; rounds=$2; shift 2 ;;
    --subset) [[ $# -ge 2 ]] || usage; subset=$2; shift 2 ;;
    -h|--help) usage ;;
    *) usage ;;
  esac
done
[[ $rounds =~ ^[1-9]$ ]] || { echo "--rounds must be a whole number 1..9" >&2; exit 2; }
[[ $subset =~ ^[1-9][0-9]{0,3}$ && $subset -le 1000 ]] || { echo "--subset must be a whole number 1..1000" >&2; exit 2; }

scripts/install-deps.sh || exit 1
{ rayeval_build native build/native city_boxes && rayeval_configure octave build/octave &&
  rayeval_build octave build/octave; } || exit 1
mexdir=$repo/build/octave/octave/mex
work=$repo/build/bench
mkdir -p "$work"
for n in 32 128; do
  "$repo/build/native/bin/city_boxes" "$n" "$work/city-$n.boxes" || exit 1
done

# One core: the last CPU of this process's affinity list.
core=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')
[[ $core =~ ^[0-9]+$ ]] || { echo "bench-specular: cannot tell a core from taskset -pc" >&2; exit 1; }
commit=$(git rev-parse --short HEAD)
git diff --quiet HEAD -- src octave bench scripts || commit="$commit (with changes not committed)"
echo "commit $commit, module $(git log -1 --format=%h -- src/specular); core $core of $(nproc); load $(cut -d' ' -f1-3 /proc/loadavg)"
# The folders reach Octave as environment variables, not inside its code.
export RAYEVAL_BENCH_DIR=$repo/bench/octave RAYEVAL_BENCH_MEX=$mexdir \
       RAYEVAL_BENCH_BOXES32=$work/city-32.boxes RAYEVAL_BENCH_BOXES128=$work/city-128.boxes \
       RAYEVAL_BENCH_ROUNDS=$rounds RAYEVAL_BENCH_SUBSET=$subset \
       OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
if [[ $trace -eq 1 ]]; then
  exec taskset -c "$core" "$repo/scripts/octave-run.sh" "
    addpath (getenv ('RAYEVAL_BENCH_DIR'));
    trace_bench (getenv ('RAYEVAL_BENCH_MEX'), getenv ('RAYEVAL_BENCH_BOXES32'), ...
                 str2double (getenv ('RAYEVAL_BENCH_ROUNDS')));"
fi
taskset -c "$core" "$repo/scripts/octave-run.sh" "
  addpath (getenv ('RAYEVAL_BENCH_DIR'));
  specular_bench (getenv ('RAYEVAL_BENCH_MEX'), getenv ('RAYEVAL_BENCH_BOXES32'), ...
                  getenv ('RAYEVAL_BENCH_BOXES128'), str2double (getenv ('RAYEVAL_BENCH_ROUNDS')), ...
                  str2double (getenv ('RAYEVAL_BENCH_SUBSET')));"
