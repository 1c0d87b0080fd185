#!/bin/sh
# Encrypts a real file with a fresh key file, decrypts it, checks the MAC and
# compares: what a first-time user would do.  The program speaks code page
# 866; iconv shows it here in UTF-8.
set -eu
program=$1
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work"
show() { "$@" | iconv -f CP866 -t UTF-8; }

cp "$3" letter.txt
cp letter.txt original.txt
head -c 32 /dev/urandom > secret.key
echo "\$ filecipher e letter.txt letter.enc /ksecret.key /s0123456789abcdef /i"
out=$("$program" e letter.txt letter.enc /ksecret.key /s0123456789abcdef /i | iconv -f CP866 -t UTF-8)
echo "$out"
mac=$(echo "$out" | sed -n 's/^Имитовставка=//p')
echo
echo "\$ filecipher d letter.enc /ksecret.key /s0123456789abcdef /i$mac"
show "$program" d letter.enc /ksecret.key /s0123456789abcdef "/i$mac"
echo
cmp letter.enc original.txt && echo "letter.enc decrypted in place: identical to the original"
