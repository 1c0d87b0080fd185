#!/bin/sh
# Whole runs of the program on a 256 MiB file in a tmpfs, each timed by
# /usr/bin/time: counter mode against `openssl enc` with the GOST engine,
# and the runs with the MAC (/i) against the MAC alone over the same file
# (mac_alone: the library's imito over 1 MiB buffers).  The commands take
# turns, three turns, and each keeps its best time, so that a slow spell of
# the machine does not fall on one of them alone.
#
#   end_to_end.sh FILECIPHER MAC_ALONE
set -eu
program=$(realpath "$1")
mac_alone=$(realpath "$2")
dir=$(mktemp -d /dev/shm/filecipher-bench.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
head -c 268435456 /dev/zero | tr '\0' 'x' > src.bin

# name|command: the rows, in the order printed
rows='openssl enc -engine gost -gost89-cnt|openssl enc -engine gost -gost89-cnt -K 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef -iv 0000000000000000 -in src.bin -out ossl.bin
e|P e src.bin out.bin
e /z|P e src.bin out.bin /z
MAC alone|M src.bin
e /i|P e src.bin out.bin /i
d /i|P d src.bin out.bin /i
es /i|P es src.bin out.bin /i
ds /i|P ds src.bin out.bin /i
db /i|P db src.bin out.bin /i
eb|P eb src.bin out.bin
eb /i|P eb src.bin out.bin /i'

# seconds of one run of the command
seconds() {
  /usr/bin/time -f %e -o "$dir/time" "$@" >/dev/null 2>&1
  tail -1 "$dir/time"
}
# the smaller of two times, the first may be empty
least() {
  if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc)" = 1 ]; then echo "$2"; else echo "$1"; fi
}

for turn in 1 2 3; do
  i=0
  echo "$rows" | while IFS='|' read -r name command; do
    i=$((i + 1))
    set -- $command
    case "$1" in P) shift; set -- "$program" "$@" ;; M) shift; set -- "$mac_alone" "$@" ;; esac
    t=$(seconds "$@")
    best=$(cat "best$i" 2>/dev/null || true)
    least "$best" "$t" > "best$i"
  done
done

best() { cat "best$1"; }
mb() { echo "scale=0; 268.435456 / $1" | bc; }
echo "256 MiB in tmpfs, best of three turns: seconds, MB/s"
i=0
echo "$rows" | while IFS='|' read -r name command; do
  i=$((i + 1))
  printf '  %-40s %6s s %5s MB/s\n' "$name" "$(best $i)" "$(mb "$(best $i)")"
done
ratio() { echo "scale=2; $1 / $2" | bc; }
echo "counter mode against openssl: e $(ratio "$(best 1)" "$(best 2)")x, e /z $(ratio "$(best 1)" "$(best 3)")x"
echo "with the MAC against the MAC alone (speed): e /i $(ratio "$(best 4)" "$(best 5)"), d /i $(ratio "$(best 4)" "$(best 6)"), es /i $(ratio "$(best 4)" "$(best 7)"), ds /i $(ratio "$(best 4)" "$(best 8)"), db /i $(ratio "$(best 4)" "$(best 9)")"
echo "eb /i against eb (time): $(ratio "$(best 11)" "$(best 10)")x"
