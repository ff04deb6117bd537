#!/usr/bin/env bash
# The Slurm road on a cluster of three nodes (tests/slurm/nodes.sh), each in
# network and mount namespaces of its own: its own address, hostname, /tmp
# and home; the nodes see the shared folder and none of the submitting
# host's source tree, build or /tmp.  Runs the Octave checks of
# octave/tests/check_slurm_nodes.m: parts spread over the nodes, bit for bit;
# a node lost mid-job (its slurmd stopped and its tasks gone) gives an error
# naming its parts and no result; resubmitting completes on the other nodes.
# Every daemon and process it started is stopped by pid and the namespaces
# are removed, also when a check fails; then the test makes sure of it.
#   tests/slurm/check_slurm_nodes.sh MEX_DIR
# Skipped (exit 77) without root or namespaces, but a failure when CI=true.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
mexdir=$(cd "$1" && pwd -P) || exit 1
say() { echo "check_slurm_nodes: $*" >&2; }
source "$here/nodes.sh"
reason=$(nodes_available) || cluster_skip check_slurm_nodes "$reason"

# The nodes see neither the source tree nor the build: the module goes to
# them through the shared folder, as it would on a cluster.
NODES_HIDE="$repo $mexdir"
start=$SECONDS
nodes_start 2 || exit 1
shared=$NODES_SHARED
cp -r -- "$mexdir" "$shared/module" || exit 1

# What the cluster's hosts are, before anything relies on it: a node's own
# name and address, the source tree hidden, the submitting host's /tmp and
# the other nodes' homes out of sight, the shared folder in sight.
local_file=$(mktemp /tmp/rayeval-submitter.XXXXXX) || exit 1
trap 'nodes_stop; rm -f -- "$local_file"' EXIT
trap 'nodes_stop; rm -f -- "$local_file"; exit 130' INT
trap 'nodes_stop; rm -f -- "$local_file"; exit 143' TERM
for node in "${NODES_NAMES[@]}"; do
  nodes_exec "$node" bash -c 'echo "home of $(hostname)" > ~/host' || exit 1
done
for node in "${NODES_NAMES[@]}"; do
  seen=$(nodes_exec "$node" bash -c '
    echo "$(hostname) $(ip -4 -o addr show dev eth0 | awk "{print \$4}")"
    cat ~/host; ls -A "$1" | wc -l; test -e "$2" && echo "sees $2"; test -r "$3" && echo module' \
    - "$repo" "$local_file" "$shared/module/rayeval.mex")
  want="$node $(nodes_addr "$node")/24
home of $node
0
module"
  [[ $seen == "$want" ]] || { say "$node is not a host of its own:"$'\n'"$seen"$'\n'"expected:"$'\n'"$want"; exit 1; }
done
[[ ! -e ~/host ]] || { say "a node's home is this host's"; exit 1; }

# Octave on the submitting host, started like every Octave process of the
# project (octave-run.sh); the phase and the folders reach it as environment
# variables.  It runs in the background so that a signal to this script
# reaches its trap at once, not after Octave; each phase has 200 s at most,
# so that the test ends on its own well within ctest's limit.  It runs in the
# shared folder: an Octave stopped by a signal leaves its workspace file
# there, and not in the build.
run() {
  cd "$shared" &&
  RAYEVAL_CHECK_PHASE=$1 RAYEVAL_CHECK_TESTS=$repo/octave/tests RAYEVAL_CHECK_MEX=$mexdir \
  RAYEVAL_CHECK_INST=$repo/octave/inst RAYEVAL_CHECK_SHARED=$shared RAYEVAL_CHECK_MODULE=$shared/module \
    exec ip netns exec "$NODES_CTL" timeout -k 10 200 "$repo/scripts/octave-run.sh" "
      addpath (getenv ('RAYEVAL_CHECK_TESTS'));
      check_slurm_nodes (getenv ('RAYEVAL_CHECK_PHASE'), getenv ('RAYEVAL_CHECK_MEX'), ...
                         getenv ('RAYEVAL_CHECK_INST'), getenv ('RAYEVAL_CHECK_SHARED'), ...
                         getenv ('RAYEVAL_CHECK_MODULE'));" &
  wait $! && return 0
  say "phase $1 failed; controller log:"; tail -n 30 "$NODES_DIR/var/slurmctld.log" >&2
  return 1
}
run spread || exit 1
run lose-submit || exit 1
nodes_lose node3 || exit 1
run lose-collect || exit 1

# Everything goes, and nothing of it is left.
pids=("${NODES_CTL_PIDS[@]}" "${NODES_SLURMD[@]}" "${NODES_MUNGED[@]}" "${NODES_HOLDER[@]}")
namespaces=("${NODES_NS[@]}" "$NODES_CTL")
dir=$NODES_DIR
nodes_stop
left=()
for pid in "${pids[@]}"; do
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && left+=("pid $pid")
done
for ns in "${namespaces[@]}"; do
  [[ -e /run/netns/$ns ]] && left+=("namespace $ns")
done
[[ -e $dir ]] && left+=("folder $dir")
((${#left[@]} == 0)) || { say "left behind: ${left[*]}"; exit 1; }
say "passed in $((SECONDS - start)) s"
