#!/usr/bin/env bash
# Installs the Debian packages that the builds, the tests and the demonstration need.
# As root it runs apt-get itself; otherwise it prints the exact command and stops.
set -euo pipefail

native=(cmake ninja-build g++ gcc g++-multilib g++-mingw-w64-i686 googletest libgtest-dev
        libbenchmark-dev clang libclang-rt-14-dev valgrind binutils file
        octave liboctave-dev gnuplot-nox fonts-dejavu-core fonts-freefont-otf ghostscript
        octave-parallel slurm-wlm munge iproute2
        # The native preset's benchmark peer (bench/embree_peer.cpp) alone;
        # no module and no other preset uses it.
        libembree-dev)
foreign=(wine wine32:i386 libc6-dbg:i386)

missing=()
for p in "${native[@]}" "${foreign[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
i386_missing=0
dpkg --print-foreign-architectures | grep -qx i386 || i386_missing=1

if [[ ${#missing[@]} -eq 0 && $i386_missing -eq 0 ]]; then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root, or:" >&2
  [[ $i386_missing -eq 1 ]] && echo "  sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [[ $i386_missing -eq 1 ]]; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
