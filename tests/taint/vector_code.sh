#!/bin/sh
# Memcheck cannot run AVX-512 code, so the kernel's AVX-512 functions are
# held to constant time by what they are made of: in every function of the
# given objects that uses AVX-512 (a zmm register, xmm16-31, a mask
# register, a zeroing mask or an instruction only AVX-512 has), no
#   gather                  (a memory address taken from vector data),
#   move to a general register (vector data where a branch or an address
#                           could be made from it),
#   move to the flags       (a test or compare of vector data),
#   mask from data          (a mask register written from vector data:
#                           a compare, a test, a move of sign bits).
# Masks made from constants, stores to memory and moves from general
# registers into vectors are allowed.
#
# Usage: vector_code.sh OBJDUMP [--control] OBJECT...
# Prints each finding; exit 1 if there is any.  With --control the objects
# are the deliberate faults of tests/taint/vector_control.cpp, and every
# kind of finding must be made, or the check cannot tell anything.
set -eu
objdump=$1
shift
control=0
if [ "${1-}" = --control ]; then
  control=1
  shift
fi
findings=$(mktemp)
trap 'rm -f "$findings"' EXIT
for object in "$@"; do
  "$objdump" -d --no-show-raw-insn -C "$object" | awk -v object="$object" '
    function flush() {
      if (avx512 && n) for (i = 1; i <= n; i++) print lines[i]
      n = 0; avx512 = 0
    }
    /^[0-9a-f]+ <.*>:$/ { flush(); name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name); next }
    /^ +[0-9a-f]+:\t/ {
      insn = $0; sub(/^ +[0-9a-f]+:\t/, "", insn)
      if (insn ~ /%zmm|%[xy]mm(1[6-9]|2[0-9]|3[01])|%k[1-7]|\{z\}|vpternlog|vprol|vpror|vpermi2|vpermt2|vpermb|vpermw|gf2p8/)
        avx512 = 1
      kind = ""
      if (insn ~ /gather/) kind = "gather"
      else if (insn ~ /^(vmov[dq]|vpextr[bwdq]|vextractps|kmov[bwdq]|vcvt[a-z0-9]*2u?si) +[^,]*,%[re]?[a-z0-9]+$/ && insn !~ /,%[xyzk]/) kind = "move to a general register"
      else if (insn ~ /^v?(pmovmskb|movmskp[sd])/) kind = "move to a general register"
      else if (insn ~ /^(vptest |vtestp|kortest|ktest|v?u?comis)/) kind = "move to the flags"
      else if (insn ~ /^(vpcmp|vcmp|vptestn?m|vpmov[bwdq]2m|vfpclass|vpshufbitqmb)/ && insn ~ /,%k[0-7]/) kind = "mask from data"
      if (kind != "") lines[++n] = object ": " name ": " kind ": " insn
    }
    END { flush() }
  '
done > "$findings"
cat "$findings"
if [ "$control" = 1 ]; then
  missing=0
  for kind in "gather" "move to a general register" "move to the flags" "mask from data"; do
    if ! grep -q ": $kind: " "$findings"; then
      echo "the control made no finding of kind: $kind"
      missing=1
    fi
  done
  [ "$missing" = 0 ] && echo "every kind of fault found"
  exit "$missing"
fi
if [ -s "$findings" ]; then
  echo "AVX-512 code that may let data choose a branch or an address"
  exit 1
fi
echo "no gather, no move of vector data to a general register or the flags, no mask from data"
