#!/usr/bin/env bash
# The plain build as someone who only wants the program and the library
# meets it: a clone of this repository's HEAD placed away from everything
# (no git remote, nothing beside it), configured with no options, built and
# installed.  It must build the deliverables alone: no test, benchmark or
# Windows target, and no word in the configure log of what those need.
set -euo pipefail
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
work=$(mktemp -d /tmp/filecipher-plain.XXXXXX)
trap 'rm -rf "$work"' EXIT
git clone -q --no-local "$repo" "$work/src"
git -C "$work/src" remote remove origin
cd "$work/src"
cmake -S . -B build > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build build --parallel 2 > "$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
cmake --install build --prefix "$work/prefix" > /dev/null

failed=0
fail() { echo "plain build: $*"; failed=1; }
for path in bin/filecipher lib/libblockcore.so include/blockcore.h lib/pkgconfig/blockcore.pc \
            lib/cmake/blockcore/blockcoreConfig.cmake share/man/man1/filecipher.1 share/man/man3/blockcore.3; do
  [ -e "$work/prefix/$path" ] || fail "$path not installed"
done
"$work/prefix/bin/filecipher" > /dev/null || [ $? = 2 ] || fail "the installed program does not run"
tests=$(cd build && ctest -N | sed -n 's/^Total Tests: //p')
[ "$tests" = 0 ] || fail "ctest lists $tests tests"
if grep -i -n -E 'gtest|googletest|benchmark|mingw|wine' "$work/configure.log"; then
  fail "the configure log names a test, benchmark or Windows dependency"
fi
if [ -d build/windows-i686 ] || [ -d build/windows-x86_64 ] || [ -d build/bench ] || [ -d build/tests ]; then
  fail "the build directory holds test, benchmark or Windows targets"
fi
[ $failed = 0 ] && echo "plain build: configured, built and installed the deliverables alone"
exit $failed
