#!/usr/bin/env bash
# Brings memcheck for the cross builds' architectures, to run the
# constant-time test of each build under that architecture's own memcheck
# (through qemu's user-mode emulator), and the i386 C library's debugging
# symbols for the native memcheck on the i386 build.
#
# Debian's valgrind has no multi-arch field, so the arm64 one cannot be
# installed beside the machine's own: each architecture's valgrind, libc6,
# libc6-dbg, libstdc++6 and libgcc-s1 are downloaded with a private apt
# configuration (its own source list and lists directory, from the archives
# and suites the machine already uses, its updates and security suites
# included, so the versions are the ones installed here) and unpacked into
# DEST/ARCH.  That folder is then both VALGRIND_LIB's root and the
# emulator's library root (qemu -L): memcheck redirects strlen and its
# kin in the dynamic loader, which it can do only with the loader's
# symbols from libc6-dbg.  The system's apt sources and packages stay as
# they are.
#
#   fetch-valgrind-cross.sh [DEST]      (default /opt/filecipher-valgrind)
# Prints DEST.  A folder already complete is left as it is.
set -euo pipefail
dest=${1:-/opt/filecipher-valgrind}
cross=(arm64 armhf s390x)
packages=(valgrind libc6 libc6-dbg libstdc++6 libgcc-s1)

complete() {
  local a
  for a in "${cross[@]}"; do
    [ -f "$dest/$a/.complete" ] || return 1
  done
  [ -f "$dest/i386/.complete" ]
}
if complete; then
  echo "$dest"
  exit 0
fi

# The machine's own apt sources, every suite of every stanza (deb822) or
# line (one-line form), with their keyrings: one private list for the
# architectures fetched here.
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/private-apt.sh"
private_apt "$work"
mkdir -p "$work/debs"
arches=$(IFS=,; echo "${cross[*]},i386")
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  awk -v arches="$arches" -v key="$keyring" '
    function flush() {
      if (uri != "" && suites != "" && deb) {
        n = split(suites, s, " ")
        for (i = 1; i <= n; i++) print "deb [arch=" arches " signed-by=" (signed != "" ? signed : key) "] " uri " " s[i] " " comps
      }
      uri = ""; suites = ""; comps = ""; signed = ""; deb = 0
    }
    /^[[:space:]]*$/ { flush(); next }
    /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
    /^URIs:/ { uri = $2 }
    /^Suites:/ { $1 = ""; suites = $0 }
    /^Components:/ { $1 = ""; comps = $0 }
    /^Signed-By:/ { signed = $2 }
    END { flush() }' "$f" >> "$work/sources.list"
done
{ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
  awk -v arches="$arches" -v key="$keyring" '$1 == "deb" {
    i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
    line = "deb [arch=" arches " signed-by=" key "]"
    for (; i <= NF; i++) line = line " " $i
    print line }' >> "$work/sources.list"
[ -s "$work/sources.list" ] || { echo "no Debian archive in the apt sources" >&2; exit 1; }

apt_opts+=(-o "APT::Architecture=amd64")
for a in "${cross[@]}" i386; do
  apt_opts+=(-o "APT::Architectures::=$a")
done
apt-get "${apt_opts[@]}" -q update >&2

unpack() {  # ARCH PACKAGE...
  local a=$1 p
  shift
  rm -rf "$dest/$a"
  mkdir -p "$dest/$a" "$work/debs/$a"
  (cd "$work/debs/$a" && apt-get "${apt_opts[@]}" -q download "$@" >&2)
  for p in "$work/debs/$a"/*.deb; do
    dpkg-deb -x "$p" "$dest/$a"
  done
  touch "$dest/$a/.complete"
}
for a in "${cross[@]}"; do
  unpack "$a" "${packages[@]/%/:$a}"
done
# The native memcheck runs the i386 build with the machine's own i386 C
# library: its symbols must be of that very version.
version=$(dpkg-query -W -f='${Version}' libc6:i386 2>/dev/null || true)
[ -n "$version" ] || { echo "the i386 C library is not installed (libc6:i386)" >&2; exit 1; }
unpack i386 "libc6-dbg:i386=$version"
# memcheck looks a loader's symbols up by the name in its debug link, in
# the extra folder it is given followed by the loader's own folder; the
# files are named so, by their build id.
rm -f "$dest/i386/.complete"
mkdir -p "$dest/i386/debuglink/usr/lib/i386-linux-gnu"
for f in "$dest"/i386/usr/lib/debug/.build-id/*/*.debug; do
  ln -sf "$f" "$dest/i386/debuglink/usr/lib/i386-linux-gnu/"
done
touch "$dest/i386/.complete"
echo "$dest"
