#!/usr/bin/env bash
# Checks the shipped module files of one platform folder and prints what it
# finds:
#   scripts/check-binaries.sh dist/linux-i686     (rayeval.mexglx, intersects.mexglx, specular_search.mexglx)
#   scripts/check-binaries.sh dist/windows-i686   (rayeval.dll, intersects.dll, specular_search.dll)
#
# Linux modules: 32-bit x86 shared objects; the only dynamic symbols they
# define are mexFunction and mexVersion, both bound to the version node MEX;
# they need nothing but libmx.so, libmex.so, libm.so.6 and libc.so.6 (no C++
# runtime, no libgcc_s), no symbol version newer than GLIBC_2.4, no search
# path into a build tree and no executable stack.
# Windows modules: 32-bit x86 DLLs exporting only mexFunction, undecorated
# and returning as a cdecl function does (the caller pops the arguments),
# importing only libmx.dll, libmex.dll, KERNEL32.dll and msvcrt.dll.
# A folder holds the modules it must and no other module file.
#
# Exit status 0 when every check passes, 1 otherwise.
set -uo pipefail

dir=${1:?usage: check-binaries.sh <platform folder>}
failures=0
pass() { printf '  ok:   %s\n' "$*"; }
fail() { printf '  FAIL: %s\n' "$*"; failures=$((failures + 1)); }

# Is every word of $1 one of the words of $2?
subset() {
  local w
  for w in $1; do
    [[ " $2 " == *" $w "* ]] || return 1
  done
  return 0
}

check_elf() {
  local f=$1 header dyn defined needed glibc newest runpath stack
  echo "$f"
  header=$(readelf -hW "$f" 2>&1)
  if grep -q 'Class:.*ELF32' <<<"$header" && grep -q 'Machine:.*80386' <<<"$header" &&
     grep -q 'Type:.*DYN' <<<"$header"; then
    pass "32-bit x86 shared object"
  else
    fail "not a 32-bit x86 shared object"
  fi

  dyn=$(readelf --dyn-syms -W "$f")
  # Defined dynamic symbols, except the symbol that names the version node.
  defined=$(awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $5 != "LOCAL" && !($7 == "ABS" && $8 == "MEX") {print $8}' \
              <<<"$dyn" | sort | tr '\n' ' ')
  if [[ "$defined" == "mexFunction@@MEX mexVersion@@MEX " ]]; then
    pass "exports exactly: $defined"
  else
    fail "exports: ${defined:-nothing}(expected mexFunction@@MEX mexVersion@@MEX)"
  fi
  if readelf -VW "$f" | grep -q 'Flags: none.*Name: MEX$'; then
    pass "defines the version node MEX"
  else
    fail "no version node MEX"
  fi

  needed=$(readelf -dW "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  if subset "$needed" "libmx.so libmex.so libm.so.6 libc.so.6" && [[ " $needed " == *" libmx.so "* ]]; then
    pass "needs: $needed"
  else
    fail "needs: $needed(allowed: libmx.so libmex.so libm.so.6 libc.so.6, libmx.so required)"
  fi
  # Whoever reports errors needs libmex.so for it.
  if grep -q ' UND mexErrMsgTxt$' <<<"$dyn"; then
    if [[ " $needed " == *" libmex.so "* ]]; then
      pass "calls mexErrMsgTxt and needs libmex.so"
    else
      fail "calls mexErrMsgTxt but does not need libmex.so"
    fi
  fi

  glibc=$(readelf -VW "$f" | sed -n 's/.*Name: \(GLIBC_[0-9.]*\).*/\1/p' | sort -uV | tr '\n' ' ')
  newest=$(tr ' ' '\n' <<<"$glibc" | sed '/^$/d' | sort -V | tail -n 1)
  if [[ -z "$newest" ]] || [[ "$(printf '%s\n%s\n' "$newest" GLIBC_2.4 | sort -V | tail -n 1)" == GLIBC_2.4 ]]; then
    pass "symbol versions needed: ${glibc:-none} (newest ${newest:-none}, at most GLIBC_2.4)"
  else
    fail "symbol versions needed: $glibc(newest $newest is newer than GLIBC_2.4)"
  fi

  runpath=$(readelf -dW "$f" | grep -E '\((RPATH|RUNPATH)\)')
  if [[ -z "$runpath" ]]; then
    pass "no RPATH/RUNPATH"
  else
    fail "search path set: $runpath"
  fi
  if readelf -dW "$f" | grep -q '(TEXTREL)'; then
    fail "text relocations"
  else
    pass "no text relocations"
  fi
  stack=$(readelf -lW "$f" | awk '$1 == "GNU_STACK" {print $7}')
  if [[ "$stack" == "RW" ]]; then
    pass "stack not executable"
  else
    fail "GNU_STACK flags: ${stack:-missing}"
  fi
  echo "  undefined: $(awk '$1 ~ /^[0-9]+:$/ && $7 == "UND" && $8 != "" {print $8}' <<<"$dyn" | sort | tr '\n' ' ')"
}

check_dll() {
  local f=$1 info exports imports base rva ret
  echo "$f"
  info=$(i686-w64-mingw32-objdump -p "$f" 2>&1)
  if grep -q 'file format pei-i386' <<<"$info"; then
    pass "32-bit x86 PE DLL"
  else
    fail "not a 32-bit x86 PE file"
  fi
  exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$info" | sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' |
              sort | tr '\n' ' ')
  if [[ "$exports" == "mexFunction " ]]; then
    pass "exports exactly: $exports(undecorated)"
  else
    fail "exports: ${exports:-nothing}(expected mexFunction only, undecorated)"
  fi
  imports=$(sed -n 's/^\s*DLL Name: \(.*\)$/\1/p' <<<"$info" | tr '\n' ' ')
  if subset "$imports" "libmx.dll libmex.dll KERNEL32.dll msvcrt.dll" && [[ " $imports " == *" libmx.dll "* ]]; then
    pass "imports: $imports"
  else
    fail "imports: $imports(allowed: libmx.dll libmex.dll KERNEL32.dll msvcrt.dll, libmx.dll required)"
  fi
  # cdecl: the gateway returns with a plain ret; a stdcall one would pop
  # its 16 bytes of arguments (ret $0x10).
  base=$(sed -n 's/^ImageBase\s*\([0-9a-fA-F]*\)$/\1/p' <<<"$info")
  local index
  index=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$info" |
            sed -n 's/^\s*\[ *\([0-9]*\)\] mexFunction$/\1/p' | head -n 1)
  rva=""
  [[ -n "$index" ]] &&
    rva=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$info" |
            sed -n "s/^\s*\[ *$index\] +base\[ *[0-9]*\] \([0-9a-fA-F]*\) Export RVA.*/\1/p" | head -n 1)
  if [[ -n "$base" && -n "$rva" ]]; then
    local start=$((16#$base + 16#$rva))
    ret=$(i686-w64-mingw32-objdump -d --no-show-raw-insn --start-address=$start --stop-address=$((start + 65536)) "$f" |
            grep -m1 -E '\sret[l]?(\s|$)' | sed 's/^\s*[0-9a-f]*:\s*//')
    if [[ "$ret" =~ ^retl?\s*$ ]]; then
      pass "mexFunction returns with '$ret' (cdecl)"
    else
      fail "mexFunction returns with '${ret:-no ret found}' (expected a plain ret: cdecl)"
    fi
  else
    fail "cannot locate mexFunction's code"
  fi
}

case "$dir" in
  *linux-i686*) required="rayeval.mexglx intersects.mexglx specular_search.mexglx" ;;
  *windows-i686*) required="rayeval.dll intersects.dll specular_search.dll" ;;
  *) required="" ;;
esac
for r in $required; do
  [[ -f "$dir/$r" ]] || fail "$dir/$r is missing"
done
shopt -s nullglob
files=("$dir"/*.mexglx "$dir"/*.dll)
[[ ${#files[@]} -gt 0 ]] || fail "no module files in $dir"
for f in "${files[@]}"; do
  [[ " $required " == *" $(basename "$f") "* ]] || fail "$f: not a module this folder ships ($required)"
done
for f in "$dir"/*.mexglx; do check_elf "$f"; done
for f in "$dir"/*.dll; do check_dll "$f"; done

if [[ $failures -eq 0 ]]; then
  echo "all binary checks passed"
  exit 0
fi
echo "$failures binary check(s) failed"
exit 1
