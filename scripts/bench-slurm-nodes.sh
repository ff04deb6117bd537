#!/usr/bin/env bash
# Slurm on three nodes (a benchmark command, not a test): starts the
# three-node cluster of tests/slurm/nodes.sh (as root; each node in network
# and mount namespaces of its own, 4 CPUs each), and times the city scene of
# bench-scaleout.sh --city as one call against Slurm jobs of 4, 8 and 12
# parts, without and with the reduction to the received power per entry
# (bench/scaleout_nodes_bench.m).  Every result is checked bit for bit
# against the one call.  The cluster is stopped again on exit.
#   scripts/bench-slurm-nodes.sh [--entries N] [--rounds N]   (10,000; 2)
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
source scripts/lib.sh
entries=10000 rounds=2
while [[ $# -gt 0 ]]; do
  case $1 in
    --entries) entries=${2:?}; shift 2 ;;
    --rounds) rounds=${2:?}; shift 2 ;;
    *) echo "usage: $0 [--entries N] [--rounds N]" >&2; exit 2 ;;
  esac
done
[[ $entries =~ ^[1-9][0-9]{0,5}$ && $rounds =~ ^[1-9]$ ]] || { echo "entries 1..999999, rounds 1..9" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || { echo "bench-slurm-nodes: needs root (namespaces, slurmd)" >&2; exit 1; }
scripts/install-deps.sh || exit 1
{ rayeval_configure octave build/octave && rayeval_build octave build/octave; } || exit 1
{ rayeval_configure native build/native && rayeval_build native build/native bench_cases; } || exit 1
mkdir -p build/bench
cases=$repo/build/bench/drive-$entries.bin
build/native/bin/bench_cases --drive "$entries" "$cases" || exit 1
source tests/slurm/nodes.sh
nodes_start 4 || exit 1
# The nodes load the module from the shared folder, as on a real cluster.
module=$(mktemp -d "$NODES_SHARED/rayeval-bench-module.XXXXXX") || exit 1
cp -r build/octave/octave/mex/. "$module/" && chmod -R go+rX "$module" || exit 1
echo "commit $(git rev-parse --short HEAD), module $(git log -1 --format=%h -- src); $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
export RAYEVAL_BENCH_DIR=$repo/bench RAYEVAL_BENCH_MEX=$repo/build/octave/octave/mex \
       RAYEVAL_BENCH_INST=$repo/octave/inst RAYEVAL_BENCH_CASES=$cases RAYEVAL_BENCH_MODULE=$module \
       RAYEVAL_BENCH_ROUNDS=$rounds
nodes_login scripts/octave-run.sh "
  addpath (getenv ('RAYEVAL_BENCH_DIR'));
  scaleout_nodes_bench (getenv ('RAYEVAL_BENCH_MEX'), getenv ('RAYEVAL_BENCH_INST'), ...
                        getenv ('RAYEVAL_BENCH_CASES'), getenv ('NODES_SHARED'), ...
                        getenv ('RAYEVAL_BENCH_MODULE'), str2double (getenv ('RAYEVAL_BENCH_ROUNDS')));"
