#!/bin/sh
# filecipher against `openssl enc` with the GOST engine's counter mode, on a
# 1 GiB file in a tmpfs, each timed whole by /usr/bin/time.  The three
# commands take turns, three turns, and each keeps its best time, so that
# a slow spell of the machine does not fall on one of them alone.
set -eu
program=$(realpath "$1")
dir=$(mktemp -d /dev/shm/filecipher-bench.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
head -c 1073741824 /dev/zero | tr '\0' 'x' > src.bin
# seconds of one run of the command
seconds() {
  /usr/bin/time -f %e -o "$dir/time" "$@" >/dev/null 2>&1
  tail -1 "$dir/time"
}
# the smaller of two times, the first may be empty
least() {
  if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc)" = 1 ]; then echo "$2"; else echo "$1"; fi
}
ossl= def= big=
for turn in 1 2 3; do
  ossl=$(least "$ossl" "$(seconds openssl enc -engine gost -gost89-cnt -K 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef -iv 0000000000000000 -in src.bin -out ossl.bin)")
  def=$(least "$def" "$(seconds "$program" e src.bin out.bin)")
  big=$(least "$big" "$(seconds "$program" e src.bin out.bin /z)")
done
echo "end to end, 1 GiB counter mode in tmpfs (s): openssl-gost $ossl, filecipher $def ($(echo "scale=1; $ossl / $def" | bc)x), filecipher /z $big ($(echo "scale=1; $ossl / $big" | bc)x)"
