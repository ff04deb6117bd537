#!/usr/bin/env bash
# Speed of one evaluation spread over cores and over Slurm: builds the
# octave preset, starts a throw-away single-node Slurm cluster (as root; it
# is stopped again on exit), and prints the table of bench/scaleout_bench.m.
#   scripts/bench-scaleout.sh [SCALE]    (without root: the local figures only)
# SCALE multiplies the selection entries of the scene (default 1: about a
# million cells).  RAYEVAL_JOBS (default: every core) bounds the compile
# jobs and the rayeval_parallel workers measured (2, 4 and 8, those up to
# RAYEVAL_JOBS).  The build step prints a progress line every
# RAYEVAL_PROGRESS seconds (default 30); a build folder made for another
# checkout (this one copied or moved) starts afresh.
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
source scripts/lib.sh
scale=${1:-1}
[[ $scale =~ ^[1-9][0-9]{0,2}$ ]] || { echo "SCALE must be a whole number 1..999" >&2; exit 2; }
scripts/install-deps.sh || exit 1
{ rayeval_configure octave build/octave && rayeval_build octave build/octave; } || exit 1
mexdir=$repo/build/octave/octave/mex
shared=
if [[ $(id -u) -eq 0 ]]; then
  source "$repo/tests/slurm/cluster.sh"
  shared=$(mktemp -d /tmp/rayeval-shared.XXXXXX)
  trap 'cluster_stop; rm -rf -- "$shared"' EXIT
  cluster_start || exit 1
  trap 'cluster_stop; rm -rf -- "$shared"' EXIT
else
  echo "not root: no Slurm cluster, local figures only" >&2
fi
# Started like every Octave process of the project (octave-run.sh); the
# folders reach Octave as environment variables, not inside its code.
RAYEVAL_BENCH_DIR=$repo/bench RAYEVAL_BENCH_MEX=$mexdir RAYEVAL_BENCH_INST=$repo/octave/inst \
RAYEVAL_BENCH_SHARED=$shared RAYEVAL_BENCH_SCALE=$scale RAYEVAL_BENCH_WORKERS=$rayeval_jobs \
"$repo/scripts/octave-run.sh" "
  addpath (getenv ('RAYEVAL_BENCH_DIR'));
  scaleout_bench (getenv ('RAYEVAL_BENCH_MEX'), getenv ('RAYEVAL_BENCH_INST'), ...
                  getenv ('RAYEVAL_BENCH_SHARED'), str2double (getenv ('RAYEVAL_BENCH_SCALE')), ...
                  str2double (getenv ('RAYEVAL_BENCH_WORKERS')));"
