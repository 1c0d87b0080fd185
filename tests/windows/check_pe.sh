#!/bin/sh
# The Windows deliverables as their headers show them: blockcore.dll names
# itself, exports exactly the seven routines at ordinals 1 to 7, imports
# nothing and carries no time stamp; filecipher.exe imports only KERNEL32
# and msvcrt, takes its arguments and names files in UTF-16 (no ANSI call,
# whose best-fit mapping can name another file), and calls nothing that
# Windows XP lacks.
set -eu
objdump=$1 dll=$2 exe=$3
out=$("$objdump" -p "$dll")
echo "$out" | grep -Eq "^Name[[:space:]]+[0-9a-f]+ blockcore\.dll$" || { echo "export directory does not name blockcore.dll"; exit 1; }
echo "$out" | grep -Eq "^Ordinal Base[[:space:]]+1$" || { echo "ordinals do not start at 1"; exit 1; }
echo "$out" | grep -Eq "Export Address Table[[:space:]]+00000007$" || { echo "not exactly seven exports"; exit 1; }
table=$(echo "$out" | awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^$/ {on = 0}
  on && match($0, /\[ *[0-9]+\]/) {i = substr($0, RSTART + 1, RLENGTH - 2) + 1; print i, $NF}' | sort -n)
want="1 gamma
2 gammaLD
3 gammaLE
4 simple
5 imito
6 ExpCht
7 ExpandKey"
if [ "$table" != "$want" ]; then
  echo "exports:"; echo "$table"; echo "expected:"; echo "$want"; exit 1
fi
if echo "$out" | grep -q "DLL Name:"; then
  echo "blockcore.dll imports:"; echo "$out" | grep "DLL Name:"; exit 1
fi
echo "$out" | grep -Eq "^Time/Date[[:space:]]+Thu Jan  1 00:00:00 1970$" || { echo "the DLL carries a time stamp"; exit 1; }
imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
[ "$imports" = "kernel32.dll msvcrt.dll " ] || { echo "filecipher.exe imports: $imports"; exit 1; }
calls=$("$objdump" -p "$exe" | awk '/DLL Name:/ {on = 1; next} on && NF >= 3 && $1 ~ /^[0-9a-f]+$/ {print $NF}')
for call in __getmainargs GetCommandLineA CreateFileA MoveFileA MoveFileExA DeleteFileA GetFileAttributesA \
            GetFileAttributesExA GetFullPathNameA FindFirstFileA CopyFileA ReplaceFileA \
            GetFinalPathNameByHandleW GetFileInformationByHandleEx SetFileInformationByHandle CreateFile2; do
  if echo "$calls" | grep -qx "$call"; then echo "filecipher.exe imports $call"; exit 1; fi
done
echo "$calls" | grep -qx __wgetmainargs || { echo "filecipher.exe does not take its arguments in UTF-16"; exit 1; }
echo "ok: blockcore.dll exports $(echo "$table" | tr '\n' ',' | sed 's/,$//'), imports nothing; filecipher.exe imports $imports"
