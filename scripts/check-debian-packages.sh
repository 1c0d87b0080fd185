#!/usr/bin/env bash
# The Debian packages as a user gets them: built with dpkg-buildpackage from
# a clean clone of HEAD, checked by lintian (no error, no warning), then
# installed on this machine, the installed program and a client built
# against the installed development package run on the published vectors
# (debian/tests/installed, the autopkgtest), and removed again on every way
# out.  It installs into the live system, so it is CI's alone, one run at a
# time; it needs root.
set -euo pipefail
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
packages=(filecipher libblockcore3 libblockcore-dev)
if [ "$(id -u)" != 0 ]; then
  echo "debian packages: installing needs root"
  exit 1
fi
for p in "${packages[@]}"; do
  if dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q installed; then
    echo "debian packages: $p is already installed here; not touching it"
    exit 1
  fi
done
work=$(mktemp -d /tmp/filecipher-deb.XXXXXX)
installed=0
cleanup() {
  if [ $installed = 1 ]; then
    dpkg --purge "${packages[@]}" >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
git clone -q --no-local "$repo" "$work/src"
(cd "$work/src" && dpkg-buildpackage -b -us -uc) > "$work/build.log" 2>&1 || { tail -60 "$work/build.log"; exit 1; }
grep -A3 'tests passed' "$work/build.log" | head -3

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
version=$(cd "$work/src" && dpkg-parsechangelog -SVersion)
debs=()
for p in "${packages[@]}" filecipher-dbgsym libblockcore3-dbgsym; do
  deb="$work/${p}_${version}_${arch}.deb"
  [ -f "$deb" ] || { echo "debian packages: $p was not built"; exit 1; }
  debs+=("$deb")
done

failed=0
fail() { echo "debian packages: $*"; failed=1; }
lintian --allow-root --fail-on error,warning "$work/filecipher_${version}_${arch}.changes" || fail "lintian reports errors or warnings"

symbols=$(dpkg-deb --ctrl-tarfile "$work/libblockcore3_${version}_${arch}.deb" | tar -xO ./symbols)
for name in simple gamma gammaLE gammaLD imito ExpCht ExpandKey; do
  grep -q "^ $name@BLOCKCORE_1 " <<<"$symbols" || fail "the symbols file lacks $name"
done

installed=1
dpkg -i "${debs[@]:0:3}" >/dev/null
(cd "$work/src" && sh debian/tests/installed) || fail "the installed-package test failed"
dpkg --purge "${packages[@]}" >/dev/null
installed=0
for path in /usr/bin/filecipher "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libblockcore.so.3"; do
  [ ! -e "$path" ] || fail "$path is left after removal"
done
[ $failed = 0 ] && echo "debian packages: built, lintian-clean, installed, tested and removed"
exit $failed
