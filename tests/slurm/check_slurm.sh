#!/usr/bin/env bash
# Starts a single-node Slurm cluster on this machine, runs the Octave checks
# of the Slurm road against it (octave/tests/check_slurm.m), stops the
# daemons and runs the checks of a cluster that does not answer.  Every
# daemon it started is stopped by its pid, also when a check fails.
#   tests/slurm/check_slurm.sh MEX_DIR
# Skipped (exit 77) without root or Slurm, but a failure when CI=true.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
mexdir=$1
source "$here/cluster.sh"
reason=$(cluster_available) || cluster_skip check_slurm "$reason"
shared=$(mktemp -d /tmp/rayeval-shared.XXXXXX)
trap 'cluster_stop; rm -rf -- "$shared"' EXIT
cluster_start || exit 1
trap 'cluster_stop; rm -rf -- "$shared"' EXIT   # cluster_start set its own
trap 'cluster_stop; rm -rf -- "$shared"; exit 130' INT
trap 'cluster_stop; rm -rf -- "$shared"; exit 143' TERM
# Octave starts like every Octave process of the project (octave-run.sh:
# no history, figures closed, an error report anywhere in the output fails
# the phase); the phase and the folders reach it as environment variables.
run() {
  RAYEVAL_CHECK_PHASE=$1 RAYEVAL_CHECK_TESTS=$repo/octave/tests RAYEVAL_CHECK_MEX=$mexdir \
  RAYEVAL_CHECK_INST=$repo/octave/inst RAYEVAL_CHECK_SHARED=$shared \
    timeout -k 10 240 "$repo/scripts/octave-run.sh" "
      addpath (getenv ('RAYEVAL_CHECK_TESTS'));
      check_slurm (getenv ('RAYEVAL_CHECK_PHASE'), getenv ('RAYEVAL_CHECK_MEX'), ...
                   getenv ('RAYEVAL_CHECK_INST'), getenv ('RAYEVAL_CHECK_SHARED'));"
}
# For a fault of phase up: an Octave command whose run goes well and that
# then reports an error and exits 0, as Octave does when saving its history
# at exit fails.  Tasks started with it must count as failed.
real_octave=$(command -v octave-cli) || { echo "check_slurm: no octave-cli" >&2; exit 1; }
printf '#!/bin/bash\n%q "$@"\nrc=$?\necho "error: ignoring const execution_exception& while preparing to exit"\nexit $rc\n' \
  "$real_octave" >"$shared/octave-error-at-exit" && chmod 700 "$shared/octave-error-at-exit" || exit 1
start=$SECONDS
run up || { echo "check_slurm: phase up failed; controller log:" >&2
            tail -n 20 "$CLUSTER_DIR/log/slurmctld.log" >&2; exit 1; }
cluster_stop_daemons
run down || exit 1
echo "check_slurm: passed in $((SECONDS - start)) s"
