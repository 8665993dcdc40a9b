#!/usr/bin/env bash
# Builds an image again from a copy of the sources at another path, into
# another build folder, and compares it byte for byte with the given image:
# no time stamp and no path may make two builds of one commit differ, nor the
# tests, which the second build leaves out as verify-release.sh's does.
#   reproducible.sh SOURCE_DIR SETUP_EXE TOOLCHAIN_FILE PYTHON3 PRODUCT_FILE [TARGET IMAGE
#                   [-DNAME=VALUE...]]
# PRODUCT_FILE is the tree's SETUP_PRODUCT_FILE; TARGET (default Setup) is the
# image's target, IMAGE (default Setup.exe) its path in the build folder, and
# the -D options the tree's own that say what it builds: SETUP_RELEASE_TREE
# and SETUP_TEST_IMAGES for a test image, SETUP_TOOLS_DIR, since the pinned
# test image pins StandIn.exe from there, which the copy of the sources has
# no build of.
set -euo pipefail
source_dir=$(realpath "$1")
image=$2
toolchain=$(realpath "$3")
python=$4
product=$(realpath "$5")
target=${6:-Setup}
built=${7:-Setup.exe}
options=("${@:8}")
work=$(mktemp -d "${TMPDIR:-/tmp}/setup-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/src" -xf -
# The copy's own toolchain and product files, when they are the project's.
# A file in the build folder (a definition made there) has no copy: the copy
# leaves the build folder out.
in_copy() {
  case $1 in
    "$source_dir"/build/* | "$source_dir"/.git/*) echo "$1" ;;
    "$source_dir"/*) echo "$work/src/${1#"$source_dir"/}" ;;
    *) echo "$1" ;;
  esac
}
cmake -S "$work/src" -B "$work/out" -DCMAKE_TOOLCHAIN_FILE="$(in_copy "$toolchain")" \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DPython3_EXECUTABLE="$python" \
  -DSETUP_PRODUCT_FILE="$(in_copy "$product")" -DSETUP_TESTS=OFF "${options[@]}" >/dev/null
cmake --build "$work/out" --target "$target" >/dev/null

if cmp "$image" "$work/out/$built"; then
  echo "identical: $(sha256sum <"$image" | cut -d' ' -f1)"
else
  echo "$built differs between two builds of the same sources" >&2
  exit 1
fi
