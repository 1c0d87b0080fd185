#!/bin/sh
# A division takes a time that depends on its operands on most CPUs, and
# memcheck does not report one on secret data: the functions of the
# constant-time engines are held to having none by what they are made of.
# In every function of each given object whose engine says it is constant
# time (its descriptor in SOURCES/NAME.cpp), no
#   division                (an instruction of integer or floating division:
#                           x86 div, idiv, divs[sd], divp[sd]; ARM sdiv,
#                           udiv, vdiv, fdiv; z/Architecture d, dr, dl, dlr,
#                           dlg, dlgr, dsg, dsgr, dsgf, dsgfr),
#   call to a division      (the compiler's helpers where the CPU has no
#                           instruction for it: __udivdi3, __aeabi_uidiv
#                           and their kin).
#
# Usage: division_code.sh OBJDUMP SOURCES [--control] OBJECT...
# An OBJECT that is a folder stands for the objects in it (a cross build's,
# which the host build checks).  Prints each finding; exit 1 if there is
# any.  With --control every
# function of the objects is checked (tests/taint/division_control.cpp),
# and each of its two divisions must be found, or the check cannot tell
# anything on this build.
set -eu
objdump=$1
sources=$2
shift 2
control=0
if [ "${1-}" = --control ]; then
  control=1
  shift
fi
findings=$(mktemp)
objects=$(mktemp)
trap 'rm -f "$findings" "$objects"' EXIT
for arg in "$@"; do
  if [ -d "$arg" ]; then
    find "$arg" -name '*.o' -o -name '*.obj' | sort
  else
    printf '%s\n' "$arg"
  fi
done > "$objects"
checked=0
while IFS= read -r object; do
  if [ "$control" = 0 ]; then
    source=$(basename "$object")
    source=${source%.o}
    source=${source%.obj}
    grep -q '\.constantTime = true' "$sources/$source" 2>/dev/null || continue
  fi
  checked=$((checked + 1))
  "$objdump" -d -r --no-show-raw-insn -C "$object" | awk -v object="$object" '
    /^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name); next }
    /^ +[0-9a-f]+:\t/ {
      insn = $0; sub(/^ +[0-9a-f]+:\t/, "", insn)
      op = insn; sub(/[ \t].*/, "", op)
      kind = ""
      if (op ~ /^(i?div[bwlq]?|v?div[sp][sd]|[su]div|vdiv(\.[a-z0-9]+)*|fdiv|d|dr|dl|dlr|dlg|dlgr|dsg|dsgr|dsgf|dsgfr)$/)
        kind = "division"
      else if (insn ~ /<_*(u?(div|mod)[sdt]i3|udivmod[sdt]i4|divmod[sdt]i4|aeabi_u?i?l?div(mod)?)([@+>])/)
        kind = "call to a division"
      if (kind != "") print object ": " name ": " kind ": " insn
      next
    }
    # The target of a call in an object not yet linked: its relocation.
    /^[ \t]+[0-9a-f]+: [A-Z][A-Z0-9_]*[ \t]/ {
      if ($0 ~ /: [A-Z][A-Z0-9_]*[ \t]+_*(u?(div|mod)[sdt]i3|udivmod[sdt]i4|divmod[sdt]i4|aeabi_u?i?l?div(mod)?)([@+-]|$)/) {
        rel = $0; sub(/^[ \t]+/, "", rel)
        print object ": " name ": call to a division: " rel
      }
    }
  '
done < "$objects" > "$findings"
cat "$findings"
if [ "$control" = 1 ]; then
  missing=0
  for function in Divide32 Divide64; do
    if ! grep -q ": $function(.*: .*division" "$findings"; then
      echo "the control's $function made no finding"
      missing=1
    fi
  done
  [ "$missing" = 0 ] && echo "both divisions of the control found"
  exit "$missing"
fi
if [ "$checked" = 0 ]; then
  echo "no object of a constant-time engine was given"
  exit 1
fi
if [ -s "$findings" ]; then
  echo "a division in a constant-time engine"
  exit 1
fi
echo "no division in the $checked objects of constant-time engines"
