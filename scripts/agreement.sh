#!/usr/bin/env bash
# Agreement between the builds: the same random cases through the native
# module, the 32-bit .mexglx modules (our loader), the DLLs (our loader
# under wine) and the Octave .mex modules (octave-cli); then every build's
# answers against every other's.
#
#   scripts/agreement.sh [rayeval-cases [intersects-cases]]   (3000, 1000)
#
# Needs the native, linux-i686, windows-i686 and octave builds (it builds
# the few targets it runs, and configures a build that is missing).
# Lengths, intersects answers and error texts must be bit-identical in all
# four; coefficients within the bounds below, in ulps of the cell magnitude.
# RAYEVAL_BUILD_ROOT puts the build folders elsewhere than build/ (the
# configure step, when needed, then goes there too).  RAYEVAL_JOBS (default:
# every core) bounds the compile jobs and the runners that go side by side
# (four when it allows).  A build step prints a progress line every
# RAYEVAL_PROGRESS seconds (default 30); a build folder made for another
# checkout (this one copied or moved) starts afresh.
#
# A runner given no intersects module ("-") leaves the intersects cases
# out, and they show as "not run" with that reason; every build here has
# one.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/lib.sh
export WINEDEBUG=-all

rayeval_cases=${1:-3000}
intersects_cases=${2:-1000}
# Bounds, in ulps of the cell magnitude.  One ulp of the angle (up to 3 pi)
# is up to 8 ulps of a magnitude in [1, 2), and a path multiplies up to five
# times.  Measured over 110000 cases: glibc x86-64 vs i686 (and Octave,
# which uses the native glibc: bit-identical to native) at most 12.5 ulps;
# the DLL, whose sin and cos are mingw's own x87 ones, at most 28 ulps from
# either glibc.  The bounds leave a factor of about two.
bound=32
bound_windows=64

builds=${RAYEVAL_BUILD_ROOT:-$root/build}
build() { # preset [targets...]; the shipped files land in dist/
  local preset=$1; shift
  rayeval_build "$preset" "$builds/$preset" "$@" || { echo "agreement: building $preset failed"; exit 1; }
}
build native agreement_generate agreement_compare agreement_runner rayeval intersects
build linux-i686 agreement_runner rayeval intersects
build windows-i686 agreement_runner rayeval intersects
build octave

work=$builds/agreement
mkdir -p "$work"
rm -f "$work"/*.res
$builds/native/bin/agreement_generate "$work/cases.bin" "$rayeval_cases" "$intersects_cases" || exit 1

start=$SECONDS
# Each runner in the background, at most RAYEVAL_JOBS at once; its exit
# status goes to a file beside its log.
run() { # name command...
  local name=$1; shift
  rm -f "$work/$name.status"
  rayeval_throttle
  { "$@" >"$work/$name.log" 2>&1; echo $? >"$work/$name.status"; } &
}
run native $builds/native/bin/agreement_runner $builds/native/modules/rayeval.mexa64 \
  $builds/native/modules/intersects.mexa64 "$work/cases.bin" "$work/native.res"
run linux-i686 $builds/linux-i686/bin/agreement_runner dist/linux-i686/rayeval.mexglx \
  dist/linux-i686/intersects.mexglx "$work/cases.bin" "$work/linux-i686.res"
run windows-i686 wine $builds/windows-i686/bin/agreement_runner.exe "$root/dist/windows-i686/rayeval.dll" \
  "$root/dist/windows-i686/intersects.dll" "$work/cases.bin" "$work/windows-i686.res"
# Started like every Octave process of the project; the folders reach it as
# environment variables.
export RAYEVAL_AGREEMENT_ROOT=$root RAYEVAL_AGREEMENT_WORK=$work
run octave scripts/octave-run.sh "
  root = getenv ('RAYEVAL_AGREEMENT_ROOT');
  work = getenv ('RAYEVAL_AGREEMENT_WORK');
  addpath (fullfile (root, 'dist', 'octave'));
  addpath (fullfile (root, 'tests', 'agreement'));
  agreement_run (fullfile (work, 'cases.bin'), fullfile (work, 'octave.res'));"
wait
status=0
for b in native linux-i686 windows-i686 octave; do
  printf '%-12s %s\n' "$b:" "$(tail -n 1 "$work/$b.log")"
  [[ $(cat "$work/$b.status" 2>/dev/null) == 0 ]] || status=1
done
echo "runs took $((SECONDS - start))s"
if [[ $status -ne 0 ]]; then
  echo "agreement: a runner failed"
  exit 1
fi

$builds/native/bin/agreement_compare "$work/cases.bin" native="$work/native.res" \
  linux-i686="$work/linux-i686.res" windows-i686="$work/windows-i686.res" octave="$work/octave.res" \
  --bound "$bound" --bound-with windows-i686="$bound_windows"
