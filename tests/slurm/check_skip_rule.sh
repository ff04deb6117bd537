#!/usr/bin/env bash
# Both Slurm tests follow one rule when they cannot run (here: started by a
# user who is not root): skipped (exit 77) by default, a failure (exit 1)
# under CI=true, each saying why.  Run as root, the tests are started as
# user nobody; otherwise as the user running this.
#   tests/slurm/check_skip_rule.sh
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
as_user=()
if [[ $(id -u) -eq 0 ]]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
failed=0
for test in check_slurm check_slurm_nodes; do
  for ci in "" true; do
    out=$(cd / && env -u CI ${ci:+CI=$ci} "${as_user[@]}" "$here/$test.sh" / 2>&1)
    rc=$?
    if [[ $ci == true ]]; then want_rc=1 want="CI must run this test"; else want_rc=77 want="skipped"; fi
    if [[ $rc -ne $want_rc || $out != "$test: needs root"*"; $want" ]]; then
      echo "$test without root, CI=${ci:-unset}: exit $rc (expected $want_rc), said: $out" >&2
      failed=1
    else
      echo "$test without root, CI=${ci:-unset}: exit $rc: $out"
    fi
  done
done
exit $failed
