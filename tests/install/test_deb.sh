#!/bin/sh
# The Debian package: built by CPack, installed with dpkg, the program run
# from it, removed cleanly.  Needs root; elsewhere it says so and passes.
set -eu
build=$1
if [ "$(id -u)" != 0 ]; then echo "not root: the package is built but not installed"; fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb=$(ls "$out"/*.deb)
dpkg-deb -c "$deb" | grep -q './usr/bin/filecipher$' || { echo "no filecipher in $deb"; exit 1; }
dpkg-deb -c "$deb" | grep -q './usr/lib/libblockcore.so.3' || { echo "no libblockcore in $deb"; exit 1; }
[ "$(id -u)" = 0 ] || exit 0
if dpkg -s filecipher >/dev/null 2>&1; then echo "filecipher is already installed here; not touching it"; exit 0; fi
dpkg -i "$deb" >/dev/null
status=0
/usr/bin/filecipher >"$out/usage.txt" || status=$?
dpkg -r filecipher >/dev/null
[ "$status" = 2 ] || { echo "installed filecipher exited $status"; exit 1; }
grep -q "28147-89" "$out/usage.txt" || { echo "no banner from the installed program"; exit 1; }
[ ! -e /usr/bin/filecipher ] && [ ! -e /usr/lib/libblockcore.so.3 ] || { echo "files left after removal"; exit 1; }
echo "deb ok: $(basename "$deb") installed, ran, removed"
