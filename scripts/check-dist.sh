#!/usr/bin/env bash
# Checks that distribution folders are whole: every file and folder that a
# folder's README.txt lists under "Files" is there, and nothing else is.
# Each README.txt names the folder's modules, so a module that was not
# built shows as missing.
#   scripts/check-dist.sh DIST_DIR FOLDER...   (e.g. dist linux-i686 windows-i686)
# Prints one line per folder checked and one per fault; exits 1 on any.
set -uo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 DIST_DIR FOLDER..." >&2
  exit 2
fi
dist=$1
shift
faults=0
fault() {
  echo "check-dist: $*" >&2
  faults=$((faults + 1))
}

for name in "$@"; do
  folder=$dist/$name
  readme=$folder/README.txt
  if [[ ! -d $folder ]]; then
    fault "$folder is missing"
    continue
  fi
  if [[ ! -f $readme ]]; then
    fault "$folder has no README.txt"
    continue
  fi
  # The first word of every line of the block under the line "Files".
  listed=$(awk '
    in_files && /^[[:space:]]*$/ { exit }
    in_files { print $1 }
    $0 == "Files" { in_files = 1 }' "$readme" | sort)
  if [[ -z $listed ]]; then
    fault "$readme has no Files section, or an empty one"
    continue
  fi
  held=$(cd "$folder" && for entry in * .[!.]*; do
           [[ -e $entry ]] || continue
           if [[ -d $entry ]]; then echo "$entry/"; else echo "$entry"; fi
         done | sort)
  missing=$(comm -23 <(echo "$listed") <(echo "$held"))
  extra=$(comm -13 <(echo "$listed") <(echo "$held"))
  before=$faults
  [[ -z $missing ]] || fault "$folder lacks what its README.txt lists:" $missing
  [[ -z $extra ]] || fault "$folder holds what its README.txt does not list:" $extra
  [[ $faults -ne $before ]] || echo "check-dist: $folder holds exactly the $(wc -l <<<"$listed") entries its README.txt lists"
done
[[ $faults -eq 0 ]]
