#!/usr/bin/env bash
# A checkout that was copied (or moved) elsewhere still configures and
# builds with the scripts: the build folder CMake made for the old place is
# started afresh, with a line that says so, and one made for the checkout
# itself is kept.  Run on a small CMake project with the presets' layout
# (build/<preset>) and the scripts' own scripts/lib.sh, so that it takes
# seconds.
#
#   tests/scripts/copied_checkout.sh LIB_SH
set -uo pipefail
lib=${1:?usage: copied_checkout.sh path/to/scripts/lib.sh}
work=$(mktemp -d) || exit 1
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

a=$work/first
mkdir -p "$a/scripts"
cp "$lib" "$a/scripts/lib.sh"
cat >"$a/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(probe NONE)
add_custom_target(probe ALL COMMAND ${CMAKE_COMMAND} -E echo "${CMAKE_SOURCE_DIR}" > built.txt)
CMAKE
cat >"$a/CMakePresets.json" <<'JSON'
{
  "version": 6,
  "configurePresets": [
    { "name": "probe", "generator": "Ninja", "binaryDir": "${sourceDir}/build/${presetName}" }
  ],
  "buildPresets": [ { "name": "probe", "configurePreset": "probe" } ]
}
JSON

# The scripts' steps, as they run them: from the top of the checkout.
steps() {
  (cd "$1" && RAYEVAL_JOBS=1 source scripts/lib.sh &&
     rayeval_configure probe build/probe && rayeval_build probe build/probe)
}

out=$(steps "$a" 2>&1) || { echo "$out"; fail "the first checkout does not build"; }
[[ $(cat "$a/build/probe/built.txt" 2>/dev/null) == "$a" ]] || fail "the first checkout's build did not run"

b=$work/second
cp -a "$a" "$b"
# The fault the scripts mend: CMake itself refuses the copied cache.
if (cd "$b" && cmake --preset probe >/dev/null 2>&1); then
  fail "cmake accepted a cache made in another folder: this test no longer shows the fault"
fi
rm -rf -- "$b"
cp -a "$a" "$b"
out=$(steps "$b" 2>&1)
rc=$?
echo "$out"
[[ $rc -eq 0 ]] || fail "the copy does not configure and build (exit status $rc)"
grep -q "build/probe: made for the source folder $a .*starting it afresh" <<<"$out" ||
  fail "no line saying that the copy's build folder starts afresh"
[[ $(cat "$b/build/probe/built.txt" 2>/dev/null) == "$b" ]] || fail "the copy built from another source folder"
grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$b" "$b/build/probe/CMakeCache.txt" 2>/dev/null ||
  fail "the copy's cache does not name the copy"
[[ $(cat "$a/build/probe/built.txt" 2>/dev/null) == "$a" ]] || fail "the first checkout's build folder changed"

# A build folder made for its own checkout is kept as it is.
touch "$b/build/probe/kept"
out=$(steps "$b" 2>&1) || { echo "$out"; fail "the copy does not build a second time"; }
! grep -q "afresh" <<<"$out" || fail "a build folder of this checkout was started afresh"
[[ -f $b/build/probe/kept ]] || fail "a build folder of this checkout was removed"

# A moved checkout (the old place gone) is started afresh too.
c=$work/third
mv "$a" "$c"
out=$(steps "$c" 2>&1)
rc=$?
[[ $rc -eq 0 ]] || { echo "$out"; fail "the moved checkout does not build (exit status $rc)"; }
grep -q "starting it afresh" <<<"$out" || fail "no line saying that the moved checkout's build folder starts afresh"
[[ $(cat "$c/build/probe/built.txt" 2>/dev/null) == "$c" ]] || fail "the moved checkout built from another source folder"

if [[ $failures -eq 0 ]]; then
  echo "copied and moved checkouts build: ok"
  exit 0
fi
echo "$failures check(s) failed"
exit 1
