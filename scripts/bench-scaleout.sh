#!/usr/bin/env bash
# Speed of one evaluation spread over cores and over Slurm (a benchmark
# command, not a test: it asserts no time).  Two scenes:
#
#   scripts/bench-scaleout.sh [SCALE] [--shared DIR]
#       the benchmark scene's kind scaled up (bench/scaleout_bench.m): the one
#       call, rayeval_parallel on 2, 4 and 8 workers, Slurm jobs of 4 and 8
#       parts.  SCALE multiplies the selection entries (default 1: about a
#       million cells).
#   scripts/bench-scaleout.sh --city [--entries N] [--rounds N] [--shared DIR]
#       ordinary paths in the city of 1,024 boxes (bench/scaleout_city_bench.m,
#       the scene driveScene(N) of bench/bench_scenes.h, default N = 10,000
#       entries: about 10 s of one core and 2.7 GB of results): the one call,
#       the best serial road to each reduction, rayeval_parallel on 1, 2, 4
#       and 8 workers without 'reduce', with it and with 'chunk', where the
#       time goes, and Slurm jobs of 4, 8 and 12 parts without and with
#       'reduce'.  About 30 minutes with the default 3 rounds; holds up to
#       some 9 GB.
#
# The Slurm rows need a cluster.  --shared DIR names the shared folder of a
# running one (every node sees DIR under the same path; SLURM_CONF, or
# Slurm's default configuration, names its controller): the module is copied
# into a new folder in DIR for the nodes, and removed again at the end.  For
# the three nodes of tests/slurm/nodes.sh, as root:
#   source tests/slurm/nodes.sh && nodes_start 4
#   nodes_login scripts/bench-scaleout.sh --city --shared "$NODES_SHARED"
# Without --shared, as root, a throw-away single-node cluster is started
# on this machine (tests/slurm/cluster.sh) and stopped again on exit;
# otherwise there are no Slurm rows.
#
# RAYEVAL_JOBS (default: every core) bounds the compile jobs and the
# rayeval_parallel workers measured (those up to RAYEVAL_JOBS).  The build
# step prints a progress line every RAYEVAL_PROGRESS seconds (default 30).
# The table begins with the commit measured and the load.
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
source scripts/lib.sh
usage() {
  sed -n '2,/^set -uo/{/^set -uo/!s/^# \{0,1\}//p;}' "$0" >&2
  exit 2
}
mode=scene scale=1 entries=10000 rounds=3 shared=
while [[ $# -gt 0 ]]; do
  case $1 in
    --city) mode=city; shift ;;
    --entries) [[ $# -ge 2 ]] || usage; entries=$2; shift 2 ;;
    --rounds) [[ $# -ge 2 ]] || usage; rounds=$2; shift 2 ;;
    --shared) [[ $# -ge 2 ]] || usage; shared=$2; shift 2 ;;
    -h|--help) usage ;;
    *) scale=$1; shift ;;
  esac
done
[[ $scale =~ ^[1-9][0-9]{0,2}$ ]] || { echo "SCALE must be a whole number 1..999" >&2; exit 2; }
[[ $entries =~ ^[1-9][0-9]{0,5}$ ]] || { echo "--entries must be a whole number 1..999999" >&2; exit 2; }
[[ $rounds =~ ^[1-9]$ ]] || { echo "--rounds must be a whole number 1..9" >&2; exit 2; }
if [[ -n $shared ]]; then
  shared=$(cd "$shared" 2>/dev/null && pwd) || { echo "--shared: no folder $shared" >&2; exit 2; }
fi

scripts/install-deps.sh || exit 1
module_copy=
cleanup() {
  [[ -z $module_copy ]] || rm -rf -- "$module_copy"
}
trap cleanup EXIT
{ rayeval_configure octave build/octave && rayeval_build octave build/octave; } || exit 1
mexdir=$repo/build/octave/octave/mex
cases=
if [[ $mode == city ]]; then
  rayeval_build native build/native bench_cases || exit 1
  mkdir -p "$repo/build/bench"
  cases=$repo/build/bench/drive-$entries.bin
  "$repo/build/native/bin/bench_cases" --drive "$entries" "$cases" || exit 1
fi

slurm_module=$mexdir
if [[ -n $shared ]]; then
  # The nodes of a real cluster see the shared folder, not this tree.
  module_copy=$(mktemp -d "$shared/rayeval-bench-module.XXXXXX") || exit 1
  cp -r -- "$mexdir/." "$module_copy/" || exit 1
  chmod -R go+rX -- "$module_copy"
  slurm_module=$module_copy
elif [[ $(id -u) -eq 0 ]]; then
  source "$repo/tests/slurm/cluster.sh"
  shared=$(mktemp -d /tmp/rayeval-shared.XXXXXX)
  trap 'cluster_stop; rm -rf -- "$shared"; cleanup' EXIT
  cluster_start || exit 1
  # cluster_start sets its own trap on EXIT; the shared folder goes too.
  trap 'cluster_stop; rm -rf -- "$shared"; cleanup' EXIT
else
  echo "not root and no --shared: no Slurm cluster, local figures only" >&2
fi

commit=$(git rev-parse --short HEAD)
git diff --quiet HEAD -- src octave bench scripts || commit="$commit (with changes not committed)"
echo "commit $commit, module $(git log -1 --format=%h -- src); $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ -n $shared ]]; then
  echo "Slurm: nodes $(sinfo -h -N -o '%N (%c CPUs)' 2>/dev/null | sort -u | paste -sd' ' -)"
fi
# Started like every Octave process of the project (octave-run.sh); the
# folders reach Octave as environment variables, not inside its code.
export RAYEVAL_BENCH_DIR=$repo/bench RAYEVAL_BENCH_MEX=$mexdir RAYEVAL_BENCH_INST=$repo/octave/inst \
       RAYEVAL_BENCH_SHARED=$shared RAYEVAL_BENCH_SCALE=$scale RAYEVAL_BENCH_CASES=$cases \
       RAYEVAL_BENCH_SLURM_MODULE=$slurm_module RAYEVAL_BENCH_ROUNDS=$rounds \
       RAYEVAL_BENCH_WORKERS=$rayeval_jobs
if [[ $mode == city ]]; then
  "$repo/scripts/octave-run.sh" "
    addpath (getenv ('RAYEVAL_BENCH_DIR'));
    scaleout_city_bench (getenv ('RAYEVAL_BENCH_MEX'), getenv ('RAYEVAL_BENCH_INST'), ...
                         getenv ('RAYEVAL_BENCH_CASES'), getenv ('RAYEVAL_BENCH_SHARED'), ...
                         getenv ('RAYEVAL_BENCH_SLURM_MODULE'), str2double (getenv ('RAYEVAL_BENCH_ROUNDS')), ...
                         str2double (getenv ('RAYEVAL_BENCH_WORKERS')));"
else
  "$repo/scripts/octave-run.sh" "
    addpath (getenv ('RAYEVAL_BENCH_DIR'));
    scaleout_bench (getenv ('RAYEVAL_BENCH_MEX'), getenv ('RAYEVAL_BENCH_INST'), ...
                    getenv ('RAYEVAL_BENCH_SHARED'), str2double (getenv ('RAYEVAL_BENCH_SCALE')), ...
                    str2double (getenv ('RAYEVAL_BENCH_WORKERS')), getenv ('RAYEVAL_BENCH_SLURM_MODULE'));"
fi
