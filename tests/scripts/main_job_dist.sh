#!/usr/bin/env bash
# What the main job leaves in dist/: its builds, run in a fresh copy of the
# checkout (no build or dist folder), must give every dist folder every
# module its README.txt lists (rayeval_check and specular_search too, which
# rayeval_parallel and rayeval_trace need), and nothing else.
#
#   tests/scripts/main_job_dist.sh CHECKOUT
set -uo pipefail
root=${1:?usage: main_job_dist.sh path/to/checkout}
work=$(mktemp -d) || exit 1
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

copy=$work/checkout
mkdir -p "$copy"
# The files of the checkout as a fresh clone has them, with what is not
# committed yet but not ignored: never its build or dist folders.
if ! git -C "$root" ls-files -z -co --exclude-standard |
       (cd "$root" && tar --null -T - -cf -) | tar -xf - -C "$copy"; then
  echo "FAIL: cannot copy the checkout $root (is it a git checkout?)"
  exit 1
fi
[[ ! -e $copy/build && ! -e $copy/dist ]] || fail "the copy holds a build or dist folder"

out=$(cd "$copy" && RAYEVAL_JOBS=${RAYEVAL_TEST_JOBS:-4} source scripts/lib.sh && rayeval_build_dist 2>&1)
rc=$?
echo "$out" | grep -E '^(== |check-dist: )'
[[ $rc -eq 0 ]] || { echo "$out" | tail -n 40; fail "the main job's builds failed (exit status $rc)"; }

for module in rayeval intersects rayeval_check specular_search; do
  for file in linux-i686/$module.mexglx windows-i686/$module.dll octave/$module.mex; do
    [[ -f $copy/dist/$file ]] || fail "dist/$file is missing"
  done
done
ls "$copy"/dist/rayeval-*.tar.gz >/dev/null 2>&1 || fail "no Octave package in dist/"

if [[ $failures -eq 0 ]]; then
  echo "the main job's dist folders are whole"
  exit 0
fi
exit 1
