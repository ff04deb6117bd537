#!/usr/bin/env bash
# Two builds of a Google Benchmark program side by side, on one core: the
# runs take turns (ROUNDS rounds, default 5), each benchmark keeps the best
# wall time of each program, and the table gives both and their ratio.
# A measurement, not a test.
#
#   scripts/bench-compare.sh OLD_PROGRAM NEW_PROGRAM FILTER [ROUNDS [CORE]]
#
# For example the rayeval_bench of an older checkout beside this one's:
#   scripts/bench-compare.sh OLD/build/native/bin/rayeval_bench \
#     build/native/bin/rayeval_bench 'BM_Scene/scene:[034]/oracle:0' 7
set -uo pipefail
if [[ $# -lt 3 || $# -gt 5 ]]; then
  echo "usage: $0 OLD_PROGRAM NEW_PROGRAM FILTER [ROUNDS [CORE]]" >&2
  exit 2
fi
old=$1 new=$2 filter=$3 rounds=${4:-5} core=${5:-0}
for program in "$old" "$new"; do
  [[ -x $program ]] || { echo "bench-compare: $program is not a program" >&2; exit 2; }
done
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
for round in $(seq "$rounds"); do
  for side in old new; do
    program=$old
    [[ $side == new ]] && program=$new
    # One line per benchmark: name and wall time in milliseconds.
    taskset -c "$core" "$program" --benchmark_filter="$filter" --benchmark_min_time=0.3 \
        --benchmark_color=false 2>/dev/null |
      awk -v side="$side" '$1 ~ /^BM_/ && NF >= 3 {
          t = $2; u = $3
          if (u == "ns") t /= 1e6; else if (u == "us") t /= 1e3; else if (u == "s") t *= 1e3
          print side, $1, t }' >>"$work/times" ||
      { echo "bench-compare: $program failed" >&2; exit 1; }
  done
done
echo "best of $rounds turns each, core $core; times in ms"
awk '{ key = $2; if (!(key in seen)) { seen[key] = 1; order[++n] = key }
       if (!((($1) SUBSEP key) in best) || $3 < best[$1, key]) best[$1, key] = $3 }
     END { printf "%-40s %10s %10s %8s\n", "benchmark", "old", "new", "old/new"
           for (i = 1; i <= n; ++i) { k = order[i]
             printf "%-40s %10.3f %10.3f %8.2f\n", k, best["old", k], best["new", k],
                    best["old", k] / best["new", k] } }' "$work/times"
