# A throw-away single-node Slurm cluster on this machine, for the tests and
# the benchmark.  Source this file, then:
#   cluster_start    starts munged, slurmctld and slurmd with every file in
#                    a private temporary folder ($CLUSTER_DIR) and exports
#                    SLURM_CONF for the client commands
#   cluster_stop     stops every daemon it started, by pid, and removes the
#                    folder
# cluster_start sets a trap on EXIT, INT and TERM that calls cluster_stop, so
# the daemons go also when the caller fails.  Every wait is bounded.
# Needs root: slurmd starts the tasks as their users.  The three-node cluster
# of nodes.sh uses the helpers below (munged, the common settings, stopping
# by pid, the rule for a test that cannot run) as well.

CLUSTER_PIDS=()

cluster_log() { printf 'cluster: %s\n' "$*" >&2; }

# True when this machine can start the cluster; otherwise prints why and
# returns 1.
cluster_available() {
  local cmd
  if [[ $(id -u) -ne 0 ]]; then
    echo "needs root (slurmd starts the tasks as their users)"; return 1
  fi
  for cmd in munged slurmctld slurmd sbatch squeue scontrol ss; do
    command -v "$cmd" >/dev/null || { echo "$cmd is not installed"; return 1; }
  done
}

# Ends the test $1, which cannot run here for the reason $2: skipped (exit
# 77), except under CI=true, where every test must run and this is a
# failure (exit 1).  One rule for every Slurm test.
cluster_skip() {
  if [[ ${CI:-} == true ]]; then
    printf '%s: %s; CI must run this test\n' "$1" "$2" >&2; exit 1
  fi
  printf '%s: %s; skipped\n' "$1" "$2" >&2; exit 77
}

# A TCP port on the loopback that nothing listens on, from a range away from
# Slurm's defaults (6817-6819).
cluster_free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % 20000))
    if ! ss -Hltn "sport = :$port" 2>/dev/null | grep -q .; then
      echo "$port"; return 0
    fi
  done
  return 1
}

# Stops the daemons but keeps their folder and SLURM_CONF: the client
# commands then meet a cluster that does not answer.
cluster_stop_daemons() {
  cluster_stop_pids "${CLUSTER_PIDS[@]}"
  CLUSTER_PIDS=()
}

# Sends TERM to every pid given, then waits up to 10 s for each to end and
# kills it when it has not.  Only pids this shell started (or found in a
# namespace it made) are ever given.
cluster_stop_pids() {
  local pid i
  for pid in "$@"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "$@"; do
    for i in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      cluster_log "pid $pid did not stop on TERM within 10 s; killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
}

cluster_stop() {
  cluster_stop_daemons
  if [[ -n "${CLUSTER_DIR:-}" && -d "$CLUSTER_DIR" ]]; then
    rm -rf -- "$CLUSTER_DIR"
  fi
  CLUSTER_DIR=
}

# Starts munged with the key KEY and its socket, pid and seed files in the
# folder RUN, its log in the folder LOG (paths as the command sees them), its
# output to the file OUT (a path of this shell's), and waits up to 20 s for
# the socket.  Words after OUT start it, for example in another namespace;
# none: here.
cluster_munged() {
  local key=$1 run=$2 log=$3 out=$4; shift 4
  "$@" munged --foreground --force --key-file="$key" --socket="$run/munge.socket" \
    --pid-file="$run/munged.pid" --seed-file="$run/munged.seed" \
    --log-file="$log/munged.log" >"$out" 2>&1 &
  CLUSTER_PIDS+=($!)
  if ! cluster_wait 20 "$@" test -S "$run/munge.socket"; then
    cluster_log "munged did not come up:"; tail -n 20 "$out" >&2
    return 1
  fi
}

# The settings every throw-away cluster shares, for the munge socket $1:
# root runs the daemons, no accounting, no cgroups, scheduling every 2 s,
# ended tasks kept for 10 minutes.
cluster_conf_common() {
  cat <<CONF
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$1
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/backfill
SchedulerParameters=sched_interval=2
MinJobAge=600
MailProg=/bin/true
CONF
}

# Waits up to $1 seconds for the command in the remaining arguments to succeed.
cluster_wait() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  while ! "$@" >/dev/null 2>&1; do
    (( SECONDS < end )) || return 1
    sleep 0.5
  done
}

cluster_start() {
  local why
  why=$(cluster_available) || { cluster_log "$why"; return 1; }
  trap 'cluster_stop' EXIT
  trap 'cluster_stop; exit 130' INT
  trap 'cluster_stop; exit 143' TERM
  CLUSTER_DIR=$(mktemp -d /tmp/rayeval-cluster.XXXXXX)   # mode 0700
  local d=$CLUSTER_DIR
  mkdir -p "$d/munge" "$d/state" "$d/spool" "$d/log"
  chmod 0700 "$d/munge"

  # A munge key made for this cluster only, readable by root alone.
  head -c 1024 /dev/urandom > "$d/munge/munge.key"
  chmod 0400 "$d/munge/munge.key"
  cluster_munged "$d/munge/munge.key" "$d/munge" "$d/log" "$d/log/munged.out" || {
    tail -n 20 "$d/log/munged.log" >&2; return 1; }

  local host ctld_port slurmd_port
  host=$(hostname -s)
  ctld_port=$(cluster_free_port) && slurmd_port=$(cluster_free_port) || {
    cluster_log "no free port"; return 1; }
  while [[ $slurmd_port == "$ctld_port" ]]; do slurmd_port=$(cluster_free_port); done
  : > "$d/plugstack.conf"
  cat > "$d/slurm.conf" <<CONF
ClusterName=rayevaltest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
$(cluster_conf_common "$d/munge/munge.socket")
StateSaveLocation=$d/state
SlurmdSpoolDir=$d/spool
SlurmctldPidFile=$d/slurmctld.pid
SlurmdPidFile=$d/slurmd.pid
SlurmctldLogFile=$d/log/slurmctld.log
SlurmdLogFile=$d/log/slurmd.log
PlugStackConfig=$d/plugstack.conf
SlurmctldTimeout=30
SlurmdTimeout=30
MessageTimeout=10
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$d/slurm.conf
  slurmctld -D -i -f "$SLURM_CONF" >"$d/log/slurmctld.out" 2>&1 &
  CLUSTER_PIDS+=($!)
  if ! cluster_wait 30 scontrol ping; then
    cluster_log "slurmctld did not answer within 30 s:"; tail -n 30 "$d/log/slurmctld.log" "$d/log/slurmctld.out" >&2
    return 1
  fi
  slurmd -D -f "$SLURM_CONF" >"$d/log/slurmd.out" 2>&1 &
  CLUSTER_PIDS+=($!)
  if ! cluster_wait 60 cluster_node_idle "$host"; then
    cluster_log "node $host not idle within 60 s:"; sinfo -N -l >&2
    tail -n 30 "$d/log/slurmd.log" "$d/log/slurmd.out" "$d/log/slurmctld.log" >&2
    return 1
  fi
  cluster_log "up in $d: node $host, $(nproc) CPUs, ports $ctld_port/$slurmd_port, pids ${CLUSTER_PIDS[*]}"
}

cluster_node_idle() {
  [[ $(sinfo -h -n "$1" -o '%t' 2>/dev/null) == idle ]]
}
