#!/usr/bin/env bash
# One list of modules: the README's table of binaries, doc/usage.md and the
# templates of the dist folders' README.txt name for each platform exactly
# the modules of RAYEVAL_MODULES in src/CMakeLists.txt, which the builds
# and the main job make.
#
#   tests/scripts/module_lists.sh CHECKOUT
set -uo pipefail
root=${1:?usage: module_lists.sh path/to/checkout}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

modules=$(sed -n 's/^set(RAYEVAL_MODULES \(.*\))$/\1/p' "$root/src/CMakeLists.txt")
[[ -n $modules ]] || { echo "FAIL: no set(RAYEVAL_MODULES ...) line in src/CMakeLists.txt"; exit 1; }

# expect WHAT SUFFIX NAMES: NAMES (module file names, one per line) must be
# the modules with SUFFIX, no more and no fewer.
expect() {
  local what=$1 suffix=$2 names=$3 want
  want=$(for m in $modules; do echo "$m.$suffix"; done | sort)
  names=$(sort -u <<<"$names" | sed '/^$/d')
  [[ $names == "$want" ]] || fail "$what names $(echo $names) instead of $(echo $want)"
}
# The module file names with SUFFIX in TEXT.
named() { grep -oE "[a-z_]+\\.$1\\b" <<<"$2" | grep -v '^README' ; }

readme=$root/README.md
usage=$root/doc/usage.md
for suffix in mexglx dll; do
  expect "README.md's table row for $suffix" $suffix "$(named $suffix "$(grep -E "^\| \`$suffix\` " "$readme")")"
done
for platform in "32-bit x86 Linux:mexglx" "32-bit x86 Windows:dll" "Octave (64-bit):mex"; do
  expect "doc/usage.md's table row for ${platform%%:*}" "${platform##*:}" \
    "$(named "${platform##*:}" "$(grep -F "| ${platform%%:*} |" "$usage")")"
done
# The paragraph of doc/usage.md that says which binaries load where.
where=$(awk '/^## MATLAB: which binaries load where/ { on = 1; next } on && /^```/ { exit } on' "$usage")
for suffix in mexglx dll; do
  expect "doc/usage.md's paragraph on which binaries load where ($suffix)" $suffix "$(named $suffix "$where")"
done
for template in linux-i686:mexglx windows-i686:dll octave:mex; do
  file=$root/doc/dist/${template%%:*}.txt
  files=$(awk 'on && /^[[:space:]]*$/ { exit } on { print $1 } $0 == "Files" { on = 1 }' "$file")
  expect "the Files list of doc/dist/${template%%:*}.txt" "${template##*:}" "$(named "${template##*:}" "$files")"
done

if [[ $failures -eq 0 ]]; then
  echo "every list names the modules $modules"
  exit 0
fi
exit 1
