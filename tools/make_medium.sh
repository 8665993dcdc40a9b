#!/usr/bin/env bash
# Lays out a sample installation medium:
#   DEST/Setup.exe                         the launcher
#   DEST/<Release>/Install_CD/Setup.exe    the stand-in setup program
#   DEST/<Release>/Install_CD/setup.iss    fresh-install response file
#   DEST/<Release>/Install_CD/update.iss   update response file
# for the releases XP, Win7, Win8 and WinBlue.
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: make_medium.sh DEST LAUNCHER_EXE STANDIN_EXE" >&2
  exit 2
fi
dest=$1
launcher=$2
standin=$3

mkdir -p "$dest"
cp "$launcher" "$dest/Setup.exe"
for release in XP Win7 Win8 WinBlue; do
  folder="$dest/$release/Install_CD"
  mkdir -p "$folder"
  cp "$standin" "$folder/Setup.exe"
  for kind in setup update; do
    printf '; Sample %s response file for %s\r\n[Mode]\r\nSilent=1\r\n' "$kind" "$release" \
      >"$folder/$kind.iss"
  done
done
