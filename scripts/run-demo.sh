#!/usr/bin/env bash
# The main job: installs what is missing, builds every module for every
# platform into dist/ (rayeval, intersects, rayeval_check and
# specular_search as .mexglx for 32-bit x86 Linux, as .dll for 32-bit x86
# Windows and as .mex for Octave, and dist/source for every other host),
# checks that every dist folder holds what its README.txt lists, then runs
# in Octave a short printed demonstration and the worked street example,
# whose pictures go to dist/figures/.
#
# RAYEVAL_JOBS (default: every core) bounds the compile jobs.  Each
# configure and build step prints a progress line every RAYEVAL_PROGRESS
# seconds (default 30) and its time when it ends; a build folder made for
# another checkout (this one copied or moved) starts afresh.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
source scripts/lib.sh

scripts/install-deps.sh

if ! rayeval_build_dist; then
  echo "run-demo: the build of dist/ failed; its messages are above." >&2
  exit 1
fi
echo
echo "== binaries in dist/"
(cd dist && ls -l linux-i686/*.mexglx windows-i686/*.dll octave/*.mex rayeval-*.tar.gz)
echo "Every other host (a 64-bit MATLAB): build from dist/source, see dist/source/README.txt"

figures="$repo/dist/figures"
echo
echo "== demonstration in Octave"
if ! scripts/demo-in-octave.sh "$figures"; then
  echo
  echo "run-demo: the demonstration in Octave failed; its messages are above." >&2
  exit 1
fi
echo
echo "Pictures: $figures/street_power_delay_profile.png"
echo "          $figures/street_top_view.png"
echo "          $figures/coverage_map.png"
echo "          $figures/coverage_cross.png"
for package in dist/rayeval-*.tar.gz; do
  if [[ -f $package ]]; then
    echo "Octave package: $package (in Octave, from $repo: pkg install -local $package)"
  fi
done
