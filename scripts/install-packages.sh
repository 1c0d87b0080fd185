#!/usr/bin/env bash
# Installs what building and testing the project needs on Debian 12: the
# compilers, GoogleTest and Google Benchmark, mingw-w64 and Wine for the
# Windows build, the peer libraries the benchmarks compare against,
# debhelper and lintian for the Debian packages, and Debian's cross
# compilers with qemu's user-mode emulators for the other architectures.
# Where the kernel runs no 32-bit x86 code, 32-bit Wine runs through qemu's
# user-mode emulator, which scripts/fetch-qemu-i386.sh brings.
# Needs root; as another user it only says what it would install.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  cmake ninja-build g++ gcc python3 binutils libc-bin util-linux mount pkg-config groff-base man-db
  libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 wine wine32:i386 wine64
  clang libclang-rt-14-dev valgrind gdb
  libcrypto++-dev libgcrypt20-dev libbotan-2-dev libssl-dev libengine-gost-openssl openssl bc time
  debhelper dpkg-dev fakeroot lintian
  locales
  g++-s390x-linux-gnu g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-i686-linux-gnu qemu-user
)
if [ "$(id -u)" != 0 ]; then
  echo "not root: install these with apt-get: ${packages[*]}"
  exit 0
fi
dpkg --add-architecture i386
apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"

# The Windows name tests run in a Russian locale too.
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
  localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi

# A 32-bit program from the packages just installed tells whether this
# kernel runs 32-bit code.
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "this kernel runs no 32-bit x86 code: 32-bit Wine will run through qemu-i386"
  bash "$(dirname "$0")/fetch-qemu-i386.sh"
fi
