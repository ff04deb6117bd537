# A throw-away Slurm cluster of three nodes on this machine, for the tests
# and the benchmark.  Each node is a host of its own: its own network
# namespace with its own address on a private bridge, its own hostname, and
# its own mount namespace in which /tmp and the home folder are private to
# it.  Only the cluster's settings (read-only) and the shared folder are seen
# by every node, under the same path as on the submitting host.  The
# controller and the submitting host share one more network namespace (the
# bridge's), with this machine's files.  Nothing is reachable beyond the
# bridge: no namespace has a route out, and the machine's own namespace gets
# no address and no link.
#
# Source this file, then:
#   nodes_available       true when this machine can make the namespaces;
#                         otherwise prints why and returns 1
#   nodes_start [CPUS]    starts munged on every host, slurmctld, and slurmd
#                         on each node with CPUS CPUs (default 4: 12 parts
#                         run at once); exports SLURM_CONF and NODES_SHARED,
#                         the shared folder
#   nodes_login CMD...    runs CMD on the submitting host (sbatch, squeue,
#                         Octave with the Slurm functions)
#   nodes_exec NODE CMD...  runs CMD on a node (node1, node2, node3)
#   nodes_lose NODE       the node is lost: its slurmd is stopped, then every
#                         process still running on it (its tasks) is killed
#   nodes_stop            stops every daemon and process it started, by pid,
#                         removes the namespaces (and with them the bridge,
#                         the links and every mount) and the cluster's folder
# NODES_HIDE, when set before nodes_start, names folders (space-separated) that
# the nodes see empty, for example the source tree of the submitting host.
# nodes_start sets a trap on EXIT, INT and TERM that calls nodes_stop.  Every
# wait is bounded.  Needs root.
#
# A benchmark runs Octave on the submitting host:
#   source tests/slurm/nodes.sh && nodes_start 4
#   nodes_login scripts/octave-run.sh "...rayeval_slurm_submit (struct ('folder', getenv ('NODES_SHARED'), 'parts', 12), ...)"
# The module the nodes load must be in a folder they see: NODES_SHARED, or
# any folder of this machine outside /tmp, the home folder and NODES_HIDE.

source "$(dirname "${BASH_SOURCE[0]}")/cluster.sh"

NODES_NAMES=(node1 node2 node3)
NODES_DIR=
NODES_CTL=                       # the network namespace of the controller
declare -A NODES_NS=()           # node -> its network namespace
declare -A NODES_HOLDER=()       # node -> pid of the process holding its namespaces
declare -A NODES_SLURMD=()       # node -> pid of its slurmd
declare -A NODES_MUNGED=()       # node -> pid of its munged
NODES_CTL_PIDS=()                # munged and slurmctld of the controller

# The bridge's network, in the namespaces made here only.
NODES_NET=10.240.0
nodes_addr() { echo "$NODES_NET.$((10 + ${1#node}))"; }

nodes_available() {
  local cmd probe
  if [[ $(id -u) -ne 0 ]]; then
    echo "needs root (network namespaces, mounts, and slurmd starts the tasks as their users)"; return 1
  fi
  for cmd in ip unshare nsenter munged slurmctld slurmd sbatch squeue scontrol sinfo; do
    command -v "$cmd" >/dev/null || { echo "$cmd is not installed"; return 1; }
  done
  probe=rayeval-probe-$$
  if ! ip netns add "$probe" 2>/dev/null; then
    echo "cannot create a network namespace (ip netns add)"; return 1
  fi
  if ! ip netns exec "$probe" unshare --mount --uts --propagation private true 2>/dev/null; then
    ip netns delete "$probe" 2>/dev/null
    echo "cannot create mount and hostname namespaces (unshare --mount --uts)"; return 1
  fi
  ip netns delete "$probe"
}

# Runs a command on the submitting host (the controller's network namespace).
nodes_login() { ip netns exec "$NODES_CTL" "$@"; }

# Runs a command on NODE, inside its namespaces, from the root folder.
nodes_exec() {
  local node=$1; shift
  nsenter -t "${NODES_HOLDER[$node]}" -n -m -u --wd=/ "$@"
}
# The same as words that exec the command (the pid of a daemon started in the
# background with them is the daemon's own, not that of a shell function).
nodes_on_ctl() { NODES_ON=(ip netns exec "$NODES_CTL"); }
nodes_on() { NODES_ON=(nsenter -t "${NODES_HOLDER[$1]}" -n -m -u --wd=/); }

nodes_idle() {
  [[ $(nodes_login sinfo -h -n "$1" -o '%t' 2>/dev/null) == idle ]]
}

# The namespaces of NODE: the network namespace with its link to the bridge,
# then a process that makes its mounts and hostname and holds them.  Sets
# NODES_NS and NODES_HOLDER.
nodes_make_host() {
  local node=$1 d=$NODES_DIR ns="${NODES_CTL%-ctl}-$1" k=${1#node}
  NODES_NS[$node]=$ns
  ip netns add "$ns" || return 1
  # The veth pair is made with both ends in their namespaces: no name of
  # the machine's own namespace is taken, whatever else runs beside us.
  ip link add eth0 netns "$ns" type veth peer name "v$k" netns "$NODES_CTL" || return 1
  ip -n "$NODES_CTL" link set "v$k" master br0 up || return 1
  ip -n "$ns" addr add "$(nodes_addr "$node")/24" dev eth0 || return 1
  ip -n "$ns" link set eth0 up && ip -n "$ns" link set lo up || return 1

  local h=$d/$node rel=${d#/tmp/}
  mkdir -p "$h/home" "$h/var/spool" "$h/tmp/$rel/etc" "$h/tmp/$rel/shared" "$h/tmp/$rel/var" || return 1
  chmod 1777 "$h/tmp"
  # In the node's mount namespace (private: nothing propagates back): its
  # own home, the hidden folders empty, then its own /tmp holding, at the
  # cluster's paths, the settings (read-only), the shared folder and its
  # own var folder.  The ready file goes last, into its own var folder.
  local script='
    set -e
    d=$1 node=$2 h=$1/$2 rel=${1#/tmp/}; shift 2
    hostname "$node"
    if [[ -d $HOME && $HOME != / ]]; then mount --bind "$h/home" "$HOME"; fi
    for f in "$@"; do
      if [[ -d $f ]]; then mount -t tmpfs -o ro,size=64k,mode=0755 hidden "$f"; fi
    done
    mount --bind "$d/etc" "$h/tmp/$rel/etc"
    mount -o remount,bind,ro "$h/tmp/$rel/etc"
    mount --bind "$d/shared" "$h/tmp/$rel/shared"
    mount --bind "$h/var" "$h/tmp/$rel/var"
    mount --rbind "$h/tmp" /tmp
    : > "$d/var/ready"
    exec sleep infinity'
  local hide=()
  read -r -a hide <<<"${NODES_HIDE:-}"
  # nsenter, not ip netns exec: that mounts a /sys of its own, without the
  # machine's cgroup folders, and slurmd does not start without them.
  nsenter --net="/run/netns/$ns" unshare --mount --uts --propagation private -- \
    bash -c "$script" node-host "$d" "$node" "${hide[@]}" </dev/null >"$h/host.out" 2>&1 &
  NODES_HOLDER[$node]=$!
  if ! cluster_wait 20 test -e "$h/var/ready"; then
    cluster_log "$node: its namespaces were not made:"; cat "$h/host.out" >&2
    return 1
  fi
}

nodes_start() {
  local cpus=${1:-4} reason
  if ! reason=$(nodes_available); then cluster_log "$reason"; return 1; fi
  # The home folder each node gets a private one of (and the tasks' HOME),
  # also where the caller's environment has none.
  if [[ -z ${HOME:-} ]]; then
    HOME=$(getent passwd "$(id -u)" | cut -d: -f6); export HOME
  fi
  trap 'nodes_stop' EXIT
  trap 'nodes_stop; exit 130' INT
  trap 'nodes_stop; exit 143' TERM
  NODES_DIR=$(mktemp -d /tmp/rayeval-nodes.XXXXXX) || return 1   # mode 0700
  local d=$NODES_DIR node
  NODES_CTL="rayeval-${d##*.}-ctl"
  mkdir -p "$d/etc" "$d/var/state" "$d/shared" || return 1
  head -c 1024 /dev/urandom > "$d/etc/munge.key" && chmod 0400 "$d/etc/munge.key" || return 1

  # The controller's namespace holds the bridge and the controller's address.
  ip netns add "$NODES_CTL" || return 1
  ip -n "$NODES_CTL" link set lo up &&
    ip -n "$NODES_CTL" link add br0 type bridge &&
    ip -n "$NODES_CTL" addr add "$NODES_NET.1/24" dev br0 &&
    ip -n "$NODES_CTL" link set br0 up || return 1
  for node in "${NODES_NAMES[@]}"; do
    nodes_make_host "$node" || return 1
  done

  local ctl=$(hostname -s) nodelist
  nodelist=$(IFS=,; echo "${NODES_NAMES[*]}")
  : > "$d/etc/plugstack.conf"
  {
    cat <<CONF
ClusterName=rayevalnodes
SlurmctldHost=$ctl($NODES_NET.1)
SlurmctldPort=6817
SlurmdPort=6818
$(cluster_conf_common "$d/var/munge.socket")
StateSaveLocation=$d/var/state
SlurmdSpoolDir=$d/var/spool
SlurmctldPidFile=$d/var/slurmctld.pid
SlurmdPidFile=$d/var/slurmd.pid
SlurmctldLogFile=$d/var/slurmctld.log
SlurmdLogFile=$d/var/slurmd.log
PlugStackConfig=$d/etc/plugstack.conf
SlurmctldTimeout=30
MessageTimeout=10
# A node that does not answer for 10 s is down, and its tasks fail (they are
# not started again elsewhere: the collector is the one that names them).
SlurmdTimeout=10
JobRequeue=0
CONF
    for node in "${NODES_NAMES[@]}"; do
      echo "NodeName=$node NodeAddr=$(nodes_addr "$node") NodeHostname=$node CPUs=$cpus State=UNKNOWN"
    done
    # LLN: each task to the least loaded node, so that a few parts spread
    # over the nodes instead of filling the first one.
    echo "PartitionName=test Nodes=$nodelist Default=YES MaxTime=INFINITE State=UP LLN=YES"
  } > "$d/etc/slurm.conf"
  export SLURM_CONF=$d/etc/slurm.conf NODES_SHARED=$d/shared

  # munged on every host, one key; each host has its socket at the same path.
  CLUSTER_PIDS=()
  local rc
  CLUSTER_PIDS=()
  nodes_on_ctl
  cluster_munged "$d/etc/munge.key" "$d/var" "$d/var" "$d/var/munged.out" "${NODES_ON[@]}"; rc=$?
  NODES_CTL_PIDS+=("${CLUSTER_PIDS[@]}"); CLUSTER_PIDS=()
  ((rc == 0)) || return 1
  for node in "${NODES_NAMES[@]}"; do
    nodes_on "$node"
    cluster_munged "$d/etc/munge.key" "$d/var" "$d/var" "$d/$node/var/munged.out" "${NODES_ON[@]}"; rc=$?
    NODES_MUNGED[$node]=${CLUSTER_PIDS[0]}; CLUSTER_PIDS=()
    ((rc == 0)) || return 1
  done

  nodes_on_ctl
  "${NODES_ON[@]}" slurmctld -D -i -f "$SLURM_CONF" >"$d/var/slurmctld.out" 2>&1 &
  NODES_CTL_PIDS+=($!)
  if ! cluster_wait 30 nodes_login scontrol ping; then
    cluster_log "slurmctld did not answer within 30 s:"; tail -n 30 "$d/var/slurmctld.log" "$d/var/slurmctld.out" >&2
    return 1
  fi
  for node in "${NODES_NAMES[@]}"; do
    nodes_on "$node"
    "${NODES_ON[@]}" slurmd -D -N "$node" -f "$SLURM_CONF" >"$d/$node/var/slurmd.out" 2>&1 &
    NODES_SLURMD[$node]=$!
  done
  for node in "${NODES_NAMES[@]}"; do
    if ! cluster_wait 60 nodes_idle "$node"; then
      cluster_log "node $node not idle within 60 s:"; nodes_login sinfo -N -l >&2
      tail -n 30 "$d/$node/var/slurmd.log" "$d/$node/var/slurmd.out" "$d/var/slurmctld.log" >&2
      return 1
    fi
  done
  cluster_log "up in $d: nodes $nodelist ($cpus CPUs each) at $NODES_NET.11-13, controller $ctl at $NODES_NET.1"
}

# Every process still in the network namespace NS: the tasks a lost or
# stopped slurmd left, or a command of ours that was interrupted.
nodes_pids_in() {
  ip netns pids "$1" 2>/dev/null
}

nodes_lose() {
  local node=$1 pid left=()
  [[ -n ${NODES_SLURMD[$node]:-} ]] || { cluster_log "$node has no slurmd"; return 1; }
  cluster_stop_pids "${NODES_SLURMD[$node]}"
  NODES_SLURMD[$node]=
  # As when the machine goes: its tasks end without a word to anyone.
  for pid in $(nodes_pids_in "${NODES_NS[$node]}"); do
    [[ $pid == "${NODES_HOLDER[$node]}" || $pid == "${NODES_MUNGED[$node]}" ]] || left+=("$pid")
  done
  ((${#left[@]} == 0)) || kill -KILL "${left[@]}" 2>/dev/null
  cluster_stop_pids "${NODES_MUNGED[$node]}"
  NODES_MUNGED[$node]=
  cluster_log "$node lost: slurmd stopped, ${#left[@]} processes of its tasks killed"
}

nodes_stop() {
  local node ns pids
  for node in "${NODES_NAMES[@]}"; do
    [[ -n ${NODES_SLURMD[$node]:-} ]] && cluster_stop_pids "${NODES_SLURMD[$node]}"
    NODES_SLURMD[$node]=
  done
  ((${#NODES_CTL_PIDS[@]} == 0)) || cluster_stop_pids "${NODES_CTL_PIDS[@]}"
  NODES_CTL_PIDS=()
  for node in "${NODES_NAMES[@]}"; do
    [[ -n ${NODES_MUNGED[$node]:-} ]] && cluster_stop_pids "${NODES_MUNGED[$node]}"
    NODES_MUNGED[$node]=
  done
  # What is left in the namespaces was started in them by us: tasks, the
  # holders of the nodes' namespaces.
  for ns in "${NODES_NS[@]}" ${NODES_CTL:+"$NODES_CTL"}; do
    pids=$(nodes_pids_in "$ns")
    [[ -z $pids ]] || cluster_stop_pids $pids
  done
  for node in "${NODES_NAMES[@]}"; do
    [[ -n ${NODES_HOLDER[$node]:-} ]] && cluster_stop_pids "${NODES_HOLDER[$node]}"
    NODES_HOLDER[$node]=
  done
  # Removing a namespace removes its links, the bridge with the controller's.
  for ns in "${NODES_NS[@]}" ${NODES_CTL:+"$NODES_CTL"}; do
    ip netns delete "$ns" 2>/dev/null
  done
  NODES_NS=()
  NODES_CTL=
  # The nodes' mounts lived in their own mount namespaces, gone with their
  # last process: here these are plain folders.
  if [[ -n $NODES_DIR && -d $NODES_DIR ]]; then
    rm -rf --one-file-system -- "$NODES_DIR"
  fi
  NODES_DIR=
}
