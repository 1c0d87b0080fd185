#!/usr/bin/env bash
# The tests wherever the project is cloned: a clone of this repository's
# HEAD in a private folder (mode 0700, as every home directory is) under a
# path with Cyrillic and a blank ("мои проекты/file cipher"), built with the
# test preset, runs the tests that depend on where the tree lies: the
# program's runs natively, under Wine and under qemu-user (a case runs the
# program as an ordinary user, who cannot enter the private folder), the
# Windows DLL test (which loads the library by that path), the command-line
# tables and the installed files.  The benchmarks and the 2 GiB file are
# left to the main run.
set -euo pipefail
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
private=$(mktemp -d)
chmod 700 "$private"
prefixes=
cleanup() {
  [ -z "$prefixes" ] || rm -rf "$prefixes"-*
  rm -rf "$private"
}
trap cleanup EXIT
mkdir -m 700 "$private/мои проекты"
src="$private/мои проекты/file cipher"
git clone -q --no-local "$repo" "$src"
cd "$src"
cmake --preset default -DFILECIPHER_BENCH=OFF -DFILECIPHER_LARGE_TESTS=OFF > "$private/configure.log" 2>&1 ||
  { cat "$private/configure.log"; exit 1; }
prefixes=$(sed -n 's/^FILECIPHER_WINE_PREFIX_ROOT:PATH=//p' build/CMakeCache.txt)
cmake --build --preset default > "$private/build.log" 2>&1 || { tail -40 "$private/build.log"; exit 1; }
echo "tests from a clone at $src:"
ctest --preset default -R 'cli_|windows_|install'
