#!/usr/bin/env bash
# Starts a single-node Slurm cluster on this machine, runs the Octave checks
# of the Slurm road against it (octave/tests/check_slurm.m), stops the
# daemons and runs the checks of a cluster that does not answer.  Every
# daemon it started is stopped by its pid, also when a check fails.
#   tests/slurm/check_slurm.sh MEX_DIR
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
mexdir=$1
if [[ $(id -u) -ne 0 ]]; then
  echo "check_slurm: needs root to start slurmd; skipped" >&2
  exit 77
fi
source "$here/cluster.sh"
shared=$(mktemp -d /tmp/rayeval-shared.XXXXXX)
trap 'cluster_stop; rm -rf -- "$shared"' EXIT
cluster_start || exit 1
trap 'cluster_stop; rm -rf -- "$shared"' EXIT   # cluster_start set its own
trap 'cluster_stop; rm -rf -- "$shared"; exit 130' INT
trap 'cluster_stop; rm -rf -- "$shared"; exit 143' TERM
run() {
  timeout -k 10 240 octave-cli --no-gui --norc --quiet --no-window-system --eval \
    "addpath('$repo/octave/tests'); check_slurm('$1', '$mexdir', '$repo/octave/inst', '$shared')"
}
start=$SECONDS
run up || { echo "check_slurm: phase up failed; controller log:" >&2
            tail -n 20 "$CLUSTER_DIR/log/slurmctld.log" >&2; exit 1; }
cluster_stop_daemons
run down || exit 1
echo "check_slurm: passed in $((SECONDS - start)) s"
