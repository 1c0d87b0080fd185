#!/bin/sh
# The shared library exports exactly the seven routines, each under the
# version node, and carries its SONAME.
set -eu
lib=$1
want="ExpCht ExpandKey gamma gammaLD gammaLE imito simple"
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVviI]$/ {print $3}' | grep -v '^BLOCKCORE_1$' | sed 's/@.*//' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$got" != "$want" ]; then
  echo "exported: $got"
  echo "expected: $want"
  exit 1
fi
versioned=$(objdump -T "$lib" | awk '$NF ~ /^(ExpCht|ExpandKey|gamma|gammaLD|gammaLE|imito|simple)$/ && /BLOCKCORE_1/' | wc -l)
[ "$versioned" -eq 7 ] || { echo "only $versioned routines under BLOCKCORE_1"; objdump -T "$lib"; exit 1; }
readelf -d "$lib" | grep -q 'SONAME.*libblockcore\.so\.3' || { echo "no SONAME"; readelf -d "$lib"; exit 1; }
echo "exports ok: $got"
