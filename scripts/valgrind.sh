#!/usr/bin/env bash
# Valgrind memcheck over the 32-bit test run: every test program of the
# linux-i686 build (host stand-in, unit, end-to-end with the real .mexglx
# modules, property checks) under memcheck, side by side.  Passes when no
# program reports a memory error or leaks a byte (definitely, indirectly or
# possibly lost) and every program's own tests pass.
#
#   scripts/valgrind.sh            (build folder: $RAYEVAL_BUILD_ROOT or build/)
#
# Two kinds of report are expected and suppressed, nothing else:
#  - the loader's fault tests make a probe module (tests/host/modules/
#    probe.c) write through bad pointers on purpose, so that the loader
#    must catch it; memcheck sees those accesses before the loader's signal
#    handler does.  Only accesses made inside host_probe.so are suppressed.
#  - GoogleTest prints a value-parameterised test's parameter bytes,
#    padding included, when it names the tests.
# The property checks run 300 scenes per property here (RAYEVAL_PROPERTY_CASES).
# RAYEVAL_JOBS (default: every core) bounds the compile jobs and the
# programs under memcheck at once.  A build step prints a progress line
# every RAYEVAL_PROGRESS seconds (default 30); a build folder made for
# another checkout (this one copied or moved) starts afresh.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
builds=${RAYEVAL_BUILD_ROOT:-$root/build}
build=$builds/linux-i686
cd "$root"
source scripts/lib.sh

rayeval_build linux-i686 "$build" || { echo "valgrind: building linux-i686 failed"; exit 1; }

work=$build/valgrind
rm -rf "$work"
mkdir -p "$work"
cat >"$work/expected.supp" <<'SUPP'
{
   loader-fault-tests-probe-module
   Memcheck:Addr1
   obj:*/host_probe.so
}
{
   loader-fault-tests-probe-module
   Memcheck:Addr2
   obj:*/host_probe.so
}
{
   loader-fault-tests-probe-module
   Memcheck:Addr4
   obj:*/host_probe.so
}
{
   loader-fault-tests-probe-module
   Memcheck:Addr8
   obj:*/host_probe.so
}
{
   loader-fault-tests-probe-module
   Memcheck:Addr16
   obj:*/host_probe.so
}
{
   gtest-prints-parameter-padding
   Memcheck:Value4
   ...
   fun:_ZN7testing8internal20PrintBytesInObjectToEPKhjPSo
}
{
   gtest-prints-parameter-padding
   Memcheck:Cond
   ...
   fun:_ZN7testing8internal20PrintBytesInObjectToEPKhjPSo
}
SUPP

# The test programs and their arguments, as ctest would run them; scripts
# (the binary checks) are not programs to check.
python3 - "$build" >"$work/tests.txt" <<'PY'
import json, subprocess, sys
out = subprocess.run(["ctest", "--test-dir", sys.argv[1], "--show-only=json-v1"],
                     capture_output=True, text=True, check=True).stdout
for t in json.loads(out)["tests"]:
    cmd = t.get("command") or []
    if not cmd:
        continue
    with open(cmd[0], "rb") as f:
        if f.read(4) != b"\x7fELF":
            continue
    print("\t".join([t["name"]] + cmd))
PY

export RAYEVAL_PROPERTY_CASES=300
start=$SECONDS
# At most RAYEVAL_JOBS programs at once; each one's exit status goes to a
# file beside its log.
names=()
while IFS=$'\t' read -r -a fields; do
  name=${fields[0]}
  rayeval_throttle
  {
    valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
      --errors-for-leak-kinds=definite,indirect,possible \
      --suppressions="$work/expected.supp" --log-file="$work/$name.memcheck" \
      "${fields[@]:1}" >"$work/$name.out" 2>&1
    echo $? >"$work/$name.status"
  } &
  names+=("$name")
done <"$work/tests.txt"
wait

status=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  rc=$(cat "$work/$name.status" 2>/dev/null || echo '?')
  log=$work/$name.memcheck
  errors=$(grep -oE 'ERROR SUMMARY: [0-9]+ errors' "$log" | tail -n 1 | grep -oE '[0-9]+')
  lost=$(grep -E 'definitely lost:|indirectly lost:|possibly lost:' "$log" | grep -oE '[0-9,]+ bytes' | tr -d ',' | awk '{s += $1} END {print s + 0}')
  inuse=$(grep -oE 'in use at exit: [0-9,]+ bytes' "$log" | grep -oE '[0-9,]+' | head -n 1)
  supp=$(grep -oE 'suppressed: [0-9]+ from' "$log" | tail -n 1 | grep -oE '[0-9]+')
  tests=$(grep -E '^\[  PASSED  \]|^\[  FAILED  \]' "$work/$name.out" | head -n 1)
  printf '%-28s exit %-3s %s errors, %s bytes lost, %s bytes in use at exit, %s suppressed; %s\n' \
    "$name" "$rc" "${errors:-?}" "$lost" "${inuse:-0}" "${supp:-0}" "${tests:-no test summary}"
  if [[ $rc != 0 || ${errors:-1} -ne 0 || $lost -ne 0 ]]; then
    status=1
    grep -E '^==[0-9]+== ' "$log" | head -n 40
    tail -n 20 "$work/$name.out"
  fi
done
echo "valgrind: ${#names[@]} programs in $((SECONDS - start))s, $([[ $status -eq 0 ]] && echo clean || echo FAILED)"
exit $status
