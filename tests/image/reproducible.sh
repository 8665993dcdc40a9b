#!/usr/bin/env bash
# Builds Setup.exe again from a copy of the sources at another path, into
# another build folder, and compares it byte for byte with the given image:
# no time stamp and no path may make two builds of one commit differ.
set -euo pipefail
source_dir=$1
image=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/setup-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/src" -xf -
cmake -S "$work/src" -B "$work/out" -DCMAKE_TOOLCHAIN_FILE="$work/src/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$work/out" >/dev/null

if cmp "$image" "$work/out/Setup.exe"; then
  echo "identical: $(sha256sum <"$image" | cut -d' ' -f1)"
else
  echo "Setup.exe differs between two builds of the same sources" >&2
  exit 1
fi
