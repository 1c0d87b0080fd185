#!/usr/bin/env bash
# Brings qemu's user-mode i386 emulator for machines whose kernel refuses
# 32-bit x86 code ("Exec format error"): 32-bit Wine runs through it there.
#
# Debian 12's own qemu-user-static (7.2) ignores MAP_FIXED_NOREPLACE, which
# makes every Wine process crawl; the backports suite has a working one.  The
# package is downloaded with a private apt configuration (its own source
# list and lists directory, from the same archive the machine already uses)
# and unpacked into DEST; the system's apt sources and packages stay as they
# are.
#
#   fetch-qemu-i386.sh [DEST]     (default /opt/filecipher-qemu)
# Prints the emulator's path.
set -euo pipefail
dest=${1:-/opt/filecipher-qemu}
emulator=$dest/qemu-i386

usable() {
  [ -x "$1" ] || return 1
  local v
  v=$("$1" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\)\.\([0-9]*\).*/\1 \2/p')
  [ -n "$v" ] || return 1
  set -- $v
  [ "$1" -gt 8 ] || { [ "$1" -eq 8 ] && [ "$2" -ge 1 ]; }
}

if usable "$emulator"; then
  echo "$emulator"
  exit 0
fi

# The Debian archive this machine installs from, and its suite's codename.
. /etc/os-release
codename=${VERSION_CODENAME:?no codename in /etc/os-release}
archive=""
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  # deb822: the first stanza whose suites include the release itself.
  archive=$(awk -v c="$codename" '
    /^[[:space:]]*$/ { if (uri != "" && hit) exit; uri = ""; hit = 0; next }
    /^URIs:/ { uri = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == c) hit = 1 }
    END { if (uri != "" && hit) print uri }' "$f")
  [ -n "$archive" ] && break
done
if [ -z "$archive" ]; then
  archive=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v c="$codename" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i == c) { u = $2; if (u ~ /^\[/) u = $3; print u; exit } }')
fi
[ -n "$archive" ] || { echo "no Debian archive for $codename in the apt sources" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/private-apt.sh"
private_apt "$work"
echo "deb [signed-by=$keyring] $archive $codename-backports main" > "$work/sources.list"
apt-get "${apt_opts[@]}" -q update >&2
(cd "$work" && apt-get "${apt_opts[@]}" -q download "qemu-user/$codename-backports" >&2)
dpkg-deb -x "$work"/qemu-user_*.deb "$work/unpacked"
mkdir -p "$dest"
install -m 755 "$work/unpacked/usr/bin/qemu-i386" "$emulator"
usable "$emulator" || { echo "$emulator from $codename-backports does not run" >&2; exit 1; }
echo "$emulator"
