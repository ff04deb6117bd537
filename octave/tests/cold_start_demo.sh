#!/usr/bin/env bash
# The Octave part of the main job as a new user meets it: a fresh home
# folder (no Octave settings or history folder, no font cache), an
# environment holding nothing but a search path and a locale.  It must end
# with status 0, write both pictures, and print no "error" anywhere, in any
# letter case: a new user reads that word as a failure.
#
#   cold_start_demo.sh MODULE_DIR
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
if [[ $# -ne 1 ]]; then
  echo "usage: $0 MODULE_DIR" >&2
  exit 2
fi
modules=$1

home=$(mktemp -d) || exit 1      # private (mode 700)
trap 'rm -rf "$home"' EXIT
output=$home/output

env -i PATH="$PATH" HOME="$home" LC_ALL=C.UTF-8 ${RAYEVAL_OCTAVE_CLI:+RAYEVAL_OCTAVE_CLI="$RAYEVAL_OCTAVE_CLI"} \
  "$repo/scripts/demo-in-octave.sh" "$home/figures" "$modules" >"$output" 2>&1
status=$?
cat "$output"

failed=0
if [[ $status -ne 0 ]]; then
  echo "cold start: the demonstration ended with status $status"
  failed=1
fi
if grep -n -i 'error' "$output" >"$home/found"; then
  echo "cold start: the output says \"error\":"
  sed 's/^/  line /' "$home/found"
  failed=1
fi
for picture in street_power_delay_profile.png street_top_view.png coverage_map.png coverage_cross.png; do
  if [[ ! -s $home/figures/$picture ]]; then
    echo "cold start: $picture was not written"
    failed=1
  fi
done
[[ $failed -eq 0 ]] && echo "cold start: clean"
exit "$failed"
