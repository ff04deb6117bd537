#!/usr/bin/env bash
# The Octave part of the main job: the short printed demonstration and the
# worked street example and the coverage map, with the modules of one folder.
#
#   scripts/demo-in-octave.sh FIGURES_DIR [MODULE_DIR]
#
# FIGURES_DIR receives the two pictures of the street example and the
# coverage map (created when missing).  MODULE_DIR holds rayeval.mex and intersects.mex (default:
# dist/octave).  Fails when Octave fails, reports an error anywhere in its
# output, or leaves a process running (see octave-run.sh).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 FIGURES_DIR [MODULE_DIR]" >&2
  exit 2
fi
mkdir -p "$1"
# The folders reach Octave as environment variables, not inside its code.
export RAYEVAL_DEMO_FIGURES RAYEVAL_DEMO_INST RAYEVAL_DEMO_MODULES
RAYEVAL_DEMO_FIGURES=$(cd "$1" && pwd)
RAYEVAL_DEMO_INST=$repo/octave/inst
RAYEVAL_DEMO_MODULES=$(cd "${2:-$repo/dist/octave}" && pwd)

"$repo/scripts/octave-run.sh" "
  addpath (getenv ('RAYEVAL_DEMO_INST'), '-end');
  addpath (getenv ('RAYEVAL_DEMO_MODULES'));
  rayeval_example ();
  disp ('');
  disp ('== worked example: two cars passing in a street');
  rayeval_street_demo (getenv ('RAYEVAL_DEMO_FIGURES'));
  disp ('');
  disp ('== worked example: a coverage map of a street grid');
  rayeval_coverage_demo (getenv ('RAYEVAL_DEMO_FIGURES'));
"
