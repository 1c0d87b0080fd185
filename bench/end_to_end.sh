#!/bin/sh
# filecipher against `openssl enc` with the GOST engine's counter mode, on a
# 1 GiB file in a tmpfs, each timed whole by /usr/bin/time (best of 3).
set -eu
program=$(realpath "$1")
dir=$(mktemp -d /dev/shm/filecipher-bench.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
head -c 1073741824 /dev/zero | tr '\0' 'x' > src.bin
best() {
  b=
  for i in 1 2 3; do
    /usr/bin/time -f %e -o "$dir/time" "$@" >/dev/null 2>&1
    t=$(tail -1 "$dir/time")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
ossl=$(best openssl enc -engine gost -gost89-cnt -K 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef -iv 0000000000000000 -in src.bin -out ossl.bin)
def=$(best "$program" e src.bin out.bin)
big=$(best "$program" e src.bin out.bin /z)
echo "end to end, 1 GiB counter mode in tmpfs (s): openssl-gost $ossl, filecipher $def ($(echo "scale=1; $ossl / $def" | bc)x), filecipher /z $big ($(echo "scale=1; $ossl / $big" | bc)x)"
