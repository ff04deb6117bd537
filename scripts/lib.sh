# Shared by the project's scripts: sourced, never run.
#
# Settings, from the environment:
#   RAYEVAL_JOBS      how many processes a script starts at once: compile
#                     jobs of a build, tests that ctest runs side by side,
#                     runs of a check that go side by side (agreement
#                     runners, valgrind programs, fuzz targets).  Default:
#                     every core (nproc).  On a shared machine, for example
#                     RAYEVAL_JOBS=4.
#   RAYEVAL_PROGRESS  seconds between the progress lines of a configure or
#                     build step that is still running (default 30).
#
# What it gives:
#   rayeval_jobs                     the job count (also exported as
#                                    CMAKE_BUILD_PARALLEL_LEVEL and
#                                    CTEST_PARALLEL_LEVEL, for the cmake and
#                                    ctest runs the scripts do not start
#                                    themselves)
#   rayeval_step LABEL LOG CMD...    runs CMD with its output in LOG, prints
#                                    a progress line every RAYEVAL_PROGRESS
#                                    seconds and one when it ends; on a
#                                    failure also the end of LOG
#   rayeval_fresh_build_dir DIR      removes a build folder that CMake made
#                                    for another checkout (copied or moved)
#   rayeval_configure PRESET DIR     configures PRESET into DIR (after the
#                                    check above)
#   rayeval_build PRESET DIR [T...]  builds PRESET in DIR (its targets T, or
#                                    the preset's), configuring it first
#                                    where it is not
#   rayeval_throttle                 waits until fewer than rayeval_jobs
#                                    background jobs of the caller run
#   rayeval_build_dist               builds every module of every dist
#                                    folder (the main job's builds) and
#                                    checks that each folder is whole
# Every function expects to run from the top folder of the checkout.

rayeval_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)

rayeval_jobs=${RAYEVAL_JOBS:-$(nproc)}
if ! [[ $rayeval_jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "RAYEVAL_JOBS must be a whole number of at least 1, not '$rayeval_jobs'" >&2
  exit 2
fi
rayeval_progress=${RAYEVAL_PROGRESS:-30}
if ! [[ $rayeval_progress =~ ^[1-9][0-9]*$ ]]; then
  echo "RAYEVAL_PROGRESS must be a whole number of seconds, at least 1, not '$rayeval_progress'" >&2
  exit 2
fi
export CMAKE_BUILD_PARALLEL_LEVEL=$rayeval_jobs
export CTEST_PARALLEL_LEVEL=$rayeval_jobs

# The newest progress line of a step's log: ninja's "[done/total] what",
# else the last line; one line, cut to fit a terminal.
rayeval_last_line() {
  local line
  line=$(grep -aE '^\[[0-9]+/[0-9]+\] ' "$1" 2>/dev/null | tail -n 1)
  [[ -n $line ]] || line=$(tail -n 1 "$1" 2>/dev/null)
  line=${line//$'\r'/}
  printf '%s' "${line:0:110}"
}

rayeval_step() {
  local label=$1 log=$2
  shift 2
  local start=$SECONDS
  # The heartbeat runs beside the step and ends with it (or with this
  # shell); its sleeps hold no output pipe open.
  (
    while sleep "$rayeval_progress" >/dev/null 2>&1; do
      kill -0 $$ 2>/dev/null || exit 0
      echo "$label: $((SECONDS - start)) s, $(rayeval_last_line "$log")"
    done
  ) &
  local heartbeat=$!
  "$@" >"$log" 2>&1
  local rc=$?
  kill "$heartbeat" 2>/dev/null
  wait "$heartbeat" 2>/dev/null
  if [[ $rc -eq 0 ]]; then
    echo "$label: done in $((SECONDS - start)) s"
  else
    echo "$label: failed after $((SECONDS - start)) s (exit status $rc); the end of its output:"
    tail -n 60 "$log"
  fi
  return $rc
}

# CMake keeps the source folder a build folder was made for in its cache
# and refuses a cache made elsewhere; a build folder copied or moved with
# its checkout would also still build the sources of the old place, where
# they still exist.  Such a folder starts afresh.
rayeval_fresh_build_dir() {
  local dir=$1 cache=$1/CMakeCache.txt home cachedir here
  [[ -f $cache ]] || return 0
  home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
  cachedir=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")
  here=$(cd "$dir" && pwd -P)
  if [[ $home == "$rayeval_root" && $cachedir == "$here" ]]; then
    return 0
  fi
  # A folder whose cache names this checkout under another spelling of
  # the same place (a symbolic link) is left as it is.
  if [[ -d $home && -d $cachedir && $(cd "$home" && pwd -P) == "$rayeval_root" &&
        $(cd "$cachedir" && pwd -P) == "$here" ]]; then
    return 0
  fi
  # Never a folder that holds a checkout (an in-source build).
  if [[ -e $here/CMakePresets.json || -e $here/.git || $rayeval_root/ == "$here"/* ]]; then
    echo "$dir: its CMakeCache.txt was made for ${home:-?}; remove it by hand (it is not a build folder of its own)" >&2
    return 1
  fi
  echo "$dir: made for the source folder ${home:-?} (build folder ${cachedir:-?}), not for $rayeval_root; starting it afresh"
  rm -rf -- "$here"
}

rayeval_configure() {
  local preset=$1 dir=$2 log rc
  rayeval_fresh_build_dir "$dir" || return 1
  log=$(mktemp)
  rayeval_step "=== $preset: configure" "$log" cmake --preset "$preset" -B "$dir"
  rc=$?
  rm -f "$log"
  return $rc
}

rayeval_build() {
  local preset=$1 dir=$2 log rc
  shift 2
  rayeval_fresh_build_dir "$dir" || return 1
  if [[ ! -f $dir/build.ninja ]]; then
    rayeval_configure "$preset" "$dir" || return 1
  fi
  local what=(--preset "$preset")
  [[ $(cd "$dir" && pwd -P) == "$rayeval_root/build/$preset" ]] || what=("$dir")
  [[ $# -eq 0 ]] || what+=(--target "$@")
  log=$(mktemp)
  rayeval_step "=== $preset: build" "$log" cmake --build "${what[@]}" -j "$rayeval_jobs"
  rc=$?
  rm -f "$log"
  return $rc
}

rayeval_throttle() {
  while [[ $(jobs -rp | wc -l) -ge $rayeval_jobs ]]; do
    wait -n
  done
}

# The main job's builds: the shipped modules for 32-bit Linux and Windows
# (their target shipped_modules: every module a platform folder lists, not
# just rayeval), the Octave modules and package, and dist/source with them.
# Then every folder must hold exactly what its README.txt lists, so a
# module that was left unbuilt stops the job instead of reaching a user.
rayeval_build_dist() {
  local preset
  for preset in linux-i686 windows-i686 octave; do
    local targets=()
    [[ $preset == octave ]] || targets=(shipped_modules)
    echo "== building $preset"
    if ! rayeval_configure "$preset" "build/$preset" ||
       ! rayeval_build "$preset" "build/$preset" "${targets[@]}"; then
      echo "building $preset failed; its messages are above." >&2
      return 1
    fi
  done
  if ! scripts/check-dist.sh dist linux-i686 windows-i686 octave source; then
    echo "the dist folders are not whole (above)." >&2
    return 1
  fi
}
