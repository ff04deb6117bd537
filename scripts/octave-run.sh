#!/usr/bin/env bash
# Runs Octave code without a user at the keyboard.  Every Octave process of
# the project goes through here: the demonstration, the Octave tests, the
# agreement run.
#
#   scripts/octave-run.sh CODE
#
# CODE is Octave code, handed to Octave as one argument and never through a
# shell; data such as folder names is best passed in environment variables
# and read with getenv.  RAYEVAL_OCTAVE_CLI names the Octave program
# (default: octave-cli).
#
# A run ends cleanly or fails:
# - Octave gets --no-history.  At exit Octave saves the command history in
#   ~/.local/share/octave/history; on an account where that folder does not
#   exist yet (a fresh machine) the save fails, and Octave prints
#   "error: ignoring const execution_exception& while preparing to exit"
#   after a run that went well, and still exits 0.  A run like this one has
#   no history worth keeping.
# - CODE runs inside unwind_protect, whose cleanup closes every figure,
#   hidden ones too, also when CODE fails: the plotting processes are told to
#   quit while Octave still runs.
# - Octave runs in a process group of its own.  Whatever still runs in that
#   group once Octave has ended (a plotting process) gets 10 seconds to end;
#   then it is stopped and the run fails.
# - Octave's output is passed on as it comes.  The run fails when a line of
#   it is an Octave error report ("error: ..."), whatever Octave's exit
#   status was.
# Exit status: Octave's own when it is not 0; otherwise 1 after an error
# report or a process left running; otherwise 0.
set -uo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 CODE" >&2
  exit 2
fi
octave=${RAYEVAL_OCTAVE_CLI:-octave-cli}
code="unwind_protect
$1
unwind_protect_cleanup
  close ('all', 'hidden');
end_unwind_protect"

work=$(mktemp -d) || exit 1     # private (mode 700): Octave's output
log=$work/output
pgid=
tailpid=
stop_group() {
  [[ -n $pgid ]] && kill -TERM -- "-$pgid" 2>/dev/null
}
cleanup() {
  stop_group
  [[ -n $tailpid ]] && kill "$tailpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Job control on for this one start: the background job becomes a process
# group of its own, whose id is Octave's process id.
set -m
"$octave" --no-gui --norc --quiet --no-window-system --no-history --eval "$code" \
  </dev/null >"$log" 2>&1 &
pid=$!
set +m
pgid=$pid
tail -s 0.2 -n +1 -f --pid="$pid" "$log" &
tailpid=$!
wait "$pid"
status=$?
wait "$tailpid"
tailpid=

failed=0
for _ in $(seq 50); do
  pgrep -g "$pgid" >/dev/null || break
  sleep 0.2
done
if pgrep -g "$pgid" >/dev/null; then
  echo "octave-run: Octave has ended, but these processes it started still run; stopping them:"
  pgrep -a -g "$pgid" | sed 's/^/  /'
  stop_group
  failed=1
fi
pgid=

if errors=$(grep -n '^error: ' "$log"); then
  echo "octave-run: Octave reported an error (exit status $status):"
  sed -E 's/^([0-9]+):/  line \1: /' <<<"$errors"
  failed=1
fi

if [[ $status -ne 0 ]]; then
  exit "$status"
fi
exit "$failed"
