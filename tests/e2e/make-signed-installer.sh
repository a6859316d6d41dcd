#!/bin/sh
# Makes the installer that the signed end-to-end test runs: a payload packed
# by the Windows packer under wine, then signed as a vendor signs a release,
# with osslsigncode and a throwaway certificate made here and deleted again.
# $1: sfxpack.exe; $2: the installer stub; $3: the launcher for Windows
# programs; $4: the folder to make (FabrimoUpdate.exe in it).
set -eu
SFXPACK=$1
STUB=$2
LAUNCHER=$3
OUT=$4

rm -rf "$OUT"
mkdir -p "$OUT/payload"
KEYS=$(mktemp -d)
trap 'rm -rf "$KEYS"' EXIT

cd "$OUT"
printf 'signed help' > payload/3Help.chm
printf 'signed table' > payload/Data_Table.BIN
printf 'signed read me' > payload/_Readme.txt
"$LAUNCHER" "$SFXPACK" create --stub "$STUB" -o unsigned.exe \
    payload/3Help.chm payload/Data_Table.BIN payload/_Readme.txt

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$KEYS/key.pem" -out "$KEYS/cert.pem" -days 2 \
    -subj "/CN=Fabrimo test signer" -addext extendedKeyUsage=codeSigning 2>/dev/null
osslsigncode sign -certs "$KEYS/cert.pem" -key "$KEYS/key.pem" -h sha256 -n "Fabrimo update" \
    -in unsigned.exe -out FabrimoUpdate.exe >/dev/null
osslsigncode verify -CAfile "$KEYS/cert.pem" -in FabrimoUpdate.exe >/dev/null
echo "signed installer: $OUT/FabrimoUpdate.exe"
