#!/bin/sh
# Runs a command in a private user and mount namespace where i386 ELF
# programs go through qemu's user-mode emulator: 32-bit Wine on a machine
# whose kernel runs no 32-bit x86 code.  The rule lives in that namespace's
# own binfmt_misc (Linux 6.7 and later) and nowhere else; the rest of the
# machine, 64-bit Wine included, is untouched.
#
#   emulated.sh QEMU_I386 COMMAND [ARG]...
set -eu
[ $# -ge 2 ] || { echo "usage: emulated.sh QEMU_I386 COMMAND [ARG]..." >&2; exit 2; }
exec unshare --user --map-root-user --mount -- sh -eu -c '
  qemu=$1; shift
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  # i386 ELF executables (ET_EXEC and ET_DYN); F opens the emulator now,
  # P keeps argv[0], C runs with the credentials of the program.
  printf "%s" ":i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$qemu:FPC" \
    > /proc/sys/fs/binfmt_misc/register
  exec "$@"' emulated "$@"
