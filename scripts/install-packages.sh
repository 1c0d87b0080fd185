#!/usr/bin/env bash
# Installs what building and testing the project needs on Debian 12: the
# compilers, GoogleTest and Google Benchmark, mingw-w64 and Wine for the
# Windows build, and the peer libraries the benchmarks compare against.
# Needs root; as another user it only says what it would install.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  cmake ninja-build g++ gcc python3 binutils libc-bin util-linux pkg-config groff-base man-db
  libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 wine wine32:i386 wine64
  clang libclang-rt-14-dev valgrind
  libcrypto++-dev libgcrypt20-dev libbotan-2-dev libssl-dev libengine-gost-openssl openssl bc time
)
if [ "$(id -u)" != 0 ]; then
  echo "not root: install these with apt-get: ${packages[*]}"
  exit 0
fi
dpkg --add-architecture i386
apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"
