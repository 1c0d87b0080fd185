#!/bin/sh
# Runs a cross build's constant-time test under its architecture's own
# memcheck.
#
#   cross_memcheck.sh ARCH QEMU VALGRIND ROOT TOOL TEST
#
# ROOT is that architecture's valgrind with its C library, libstdc++ and
# the C library's symbols, unpacked (scripts/fetch-valgrind-cross.sh); it
# is the emulator's library root too, since memcheck must find the dynamic
# loader's symbols to redirect its string functions.  The i386 build runs
# under the host's own memcheck (ROOT then holds only the i386 C library's
# symbols, under the names memcheck looks for), where the kernel runs 32-bit code: memcheck stops under
# qemu-i386, so elsewhere the test says skipped.
set -u
arch=$1 qemu=$2 valgrind=$3 root=$4 tool=$5 test=$6

if [ "$arch" = i386 ]; then
  # Outside memcheck the test says it is skipped (77); a kernel that runs
  # no 32-bit x86 code refuses to start it.
  "$test" >/dev/null 2>&1
  if [ $? -ne 77 ]; then
    echo "skipped: this kernel runs no 32-bit x86 code, and memcheck stops under qemu-i386"
    exit 77
  fi
  exec "$valgrind" --error-limit=no --log-file=/dev/null --extra-debuginfo-path="$root/debuglink" "$test"
fi
VALGRIND_LIB="$root/usr/libexec/valgrind" VALGRIND_LAUNCHER="$root/usr/bin/valgrind" exec "$qemu" -L "$root" \
  "$root/usr/libexec/valgrind/memcheck-$tool-linux" --error-limit=no --log-file=/dev/null "$test"
