#!/usr/bin/env bash
# Two versions' rayeval modules side by side through the stand-in host's
# loader (bench_runner), native (.mexa64) and 32-bit Linux (.mexglx), on
# one core: the four runs take turns for ROUNDS rounds (default 3), each
# case keeps its best time per module.  Prints, per benchmark case, the
# best milliseconds of each, old/new for both builds and mexglx/native for
# the new one.  A measurement, not a test.
#
#   scripts/bench-compare-modules.sh OLD_BUILDS NEW_BUILDS [ROUNDS [CORE [SECONDS]]]
#
# OLD_BUILDS and NEW_BUILDS are build folders holding the native and
# linux-i686 presets (for example another checkout's build/ and this
# one's), with bench_cases, bench_runner and rayeval built; SECONDS is the
# budget per case and call series (default 0.3).
set -uo pipefail
if [[ $# -lt 2 || $# -gt 5 ]]; then
  echo "usage: $0 OLD_BUILDS NEW_BUILDS [ROUNDS [CORE [SECONDS]]]" >&2
  exit 2
fi
old=$1 new=$2 rounds=${3:-3} core=${4:-0} budget=${5:-0.3}
for f in "$new/native/bin/bench_cases" "$old/native/bin/bench_runner" "$new/native/bin/bench_runner" \
         "$old/linux-i686/bin/bench_runner" "$new/linux-i686/bin/bench_runner" \
         "$old/native/modules/rayeval.mexa64" "$new/native/modules/rayeval.mexa64" \
         "$old/linux-i686/modules/rayeval.mexglx" "$new/linux-i686/modules/rayeval.mexglx"; do
  [[ -e $f ]] || { echo "bench-compare-modules: $f is missing" >&2; exit 2; }
done
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
"$new/native/bin/bench_cases" "$work/cases.bin" "$work/index.txt" >/dev/null ||
  { echo "bench-compare-modules: bench_cases failed" >&2; exit 1; }
for round in $(seq "$rounds"); do
  for run in old:native:mexa64 new:native:mexa64 old:linux-i686:mexglx new:linux-i686:mexglx; do
    IFS=: read -r side preset ext <<<"$run"
    root=$old
    [[ $side == new ]] && root=$new
    taskset -c "$core" "$root/$preset/bin/bench_runner" "$root/$preset/modules/rayeval.$ext" \
        "$work/cases.bin" "$work/results" "$work/times.$side.$preset.$round" "$budget" >/dev/null ||
      { echo "bench-compare-modules: bench_runner of $side $preset failed" >&2; exit 1; }
  done
done
echo "best of $rounds rounds each, core $core; milliseconds per call"
printf '%-22s %9s %9s %7s %9s %9s %7s %8s\n' case "nat old" "nat new" old/new "glx old" "glx new" \
  old/new glx/nat
cut -f2 "$work/index.txt" >"$work/names"
for side in old new; do
  for preset in native linux-i686; do
    # Best time of each case (line) over the rounds.
    paste "$work"/times.$side.$preset.* |
      awk '{ best = $2; for (i = 6; i <= NF; i += 4) if ($i < best) best = $i; print best * 1e3 }' \
      >"$work/best.$side.$preset"
  done
done
paste "$work/names" "$work/best.old.native" "$work/best.new.native" "$work/best.old.linux-i686" \
  "$work/best.new.linux-i686" |
  awk -F'\t' '{ printf "%-22s %9.3f %9.3f %7.2f %9.3f %9.3f %7.2f %8.2f\n", $1, $2, $3, $2 / $3,
                $4, $5, $4 / $5, $5 / $3 }'
