#!/usr/bin/env bash
# Runs every test. Five build trees, each configured by its preset
# (warnings are errors):
#   host         host tests against the simulated Windows, the format check
#   sanitize     the host tests under AddressSanitizer and UBSan, fuzz targets
#   windows-gcc  Setup.exe built with GCC and GNU ld, and the tools with the C
#                runtime that every Windows tree's tests use: built first
#   windows      the release image (clang and lld) and the test images (a
#                second product's, the pinned one, the combination a release
#                ships): image checks, Wine tests, signing, make_medium
#   windows-msvc the MSVC-ABI image (clang-cl and lld-link): image checks,
#                the stack-probe harness and the Wine tests
# host, sanitize and windows-msvc's build run beside the tools' build; then
# the release tree is built (with its test images, SETUP_TEST_IMAGES) and the
# three Windows trees are tested side by side (jobs: see below), their Wine
# prefixes all copies of one pair booted for the run, build/wine-template
# (SETUP_WINE_TEMPLATE, tests/e2e/prefix.sh). Each tree's
# output goes to
# build/logs/<tree>.log and is shown when all are done, then the size of each
# image; the last line counts the tests of all the trees. A tree that a user
# configured for a definition of their own (build.sh --product) is
# configured and built for it again afterwards: the next sign.sh signs the
# user's product, not the test command's.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: test.sh

Runs every test: installs what is missing, then configures the five trees
afresh (host, sanitize, windows-gcc, windows, windows-msvc; warnings are
errors). host and sanitize are built and tested, and windows-msvc built,
while windows-gcc builds the tools; then windows is built with its test
images and the three Windows trees are tested side by side, in Wine
prefixes copied from a 32- and a 64-bit one booted once for the run
(build/wine-template, removed at the end).
It prints each tree's output (also in build/logs), the size of each image
and a count over all the trees. A tree configured for a product definition
other than resources/product.cmake (build.sh --product FILE) is tested with
the default one, then configured and built for FILE again, and a line says
so.

  --help, -h   this text

Exit status: 0 when every tree built and passed its tests; 1 otherwise
(a tree not configured and built for its own definition again included);
2 wrong usage.
EOF
}

# shellcheck source=scripts/arguments.sh
source "$(dirname "${BASH_SOURCE[0]}")/arguments.sh"

take_no_arguments "$@"
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
trees=(host sanitize windows-gcc windows windows-msvc)
logs=build/logs
mkdir -p "$logs"
for tree in "${trees[@]}"; do
  : >"$logs/$tree.log"
done

# cached_value TREE NAME: NAME's value in build/TREE's cache, empty when the
# tree or the name is not there.
cached_value() {
  [[ -f build/$1/CMakeCache.txt ]] || return 0
  sed -n "s/^$2:[A-Z]*=//p" "build/$1/CMakeCache.txt" | head -n 1
}

# The definitions that --fresh drops, to be configured again when the tests
# are done.
declare -A own_product own_listing
default_product=$(pwd)/resources/product.cmake
for tree in "${trees[@]}"; do
  product=$(cached_value "$tree" SETUP_PRODUCT_FILE)
  listing=$(cached_value "$tree" SETUP_PINNED_LISTING)
  if [[ -n $product && $product != "$default_product" && $product != resources/product.cmake ]] ||
    [[ -n $listing ]]; then
    own_product[$tree]=${product:-$default_product}
    own_listing[$tree]=$listing
    echo "build/$tree is configured for ${own_product[$tree]}: its tests run with" \
      "resources/product.cmake, then it is configured and built for it again"
  fi
done

# Each Windows tree's prefixes are copies of these, booted by the first
# wine.prefixes test that needs them: wineboot is most of what a tree's
# prefixes cost, and its work is the same in every tree. One that an earlier
# run left (cut off) is not taken.
export SETUP_WINE_TEMPLATE=$PWD/build/wine-template
remove_template() {
  local arch
  for arch in win32 win64; do
    [[ -d $SETUP_WINE_TEMPLATE/$arch ]] || continue
    WINEPREFIX=$SETUP_WINE_TEMPLATE/$arch wineserver -k 2>/dev/null || true
    WINEPREFIX=$SETUP_WINE_TEMPLATE/$arch wineserver -w 2>/dev/null || true
  done
  rm -rf "$SETUP_WINE_TEMPLATE"
}
remove_template
trap remove_template EXIT

# As many jobs as the machine has processors for every build step. The Wine
# tests spend much of their time waiting on their programs, and those of one
# prefix take turns: at least eight tests at once keep the processors busy.
jobs=$(nproc)
test_jobs=$((jobs > 8 ? jobs : 8))
declare -A pids
# build TREE [OPTION...]: configures TREE afresh (a tree keeps what an earlier
# configure step cached) and builds it, into its log.
build() {
  local tree=$1
  shift
  { cmake --preset "$tree" --fresh "$@" && cmake --build --preset "$tree" --parallel "$jobs"; } \
    >>"$logs/$tree.log" 2>&1
}
# test_tree TREE: TREE's tests, into its log.
test_tree() {
  ctest --preset "$1" --parallel "$test_jobs" >>"$logs/$1.log" 2>&1
}
for tree in host sanitize; do
  { build "$tree" && test_tree "$tree"; } &
  pids[$tree]=$!
done
# windows-msvc needs nothing of the others to build.
build windows-msvc &
msvc_build=$!
echo "Building the tools (windows-gcc) beside host, sanitize and windows-msvc (logs in $logs)..."
tools_status=0
build windows-gcc || tools_status=$?
# Without the tools the Windows trees' Wine tests say how to build them.
echo "Building and testing windows-gcc, windows and windows-msvc..."
if [[ $tools_status -eq 0 ]]; then
  test_tree windows-gcc &
else
  (exit "$tools_status") &
fi
pids[windows-gcc]=$!
# The release tree lays out its pinned test image's medium from the tools'
# StandIn.exe; it alone builds the test images.
build windows -DSETUP_TEST_IMAGES=ON &
windows_build=$!
# The release tree's make_medium tests take the other trees' images: its
# tests start once both are built.
for tree in windows-msvc windows; do
  build_pid=$msvc_build
  [[ $tree == windows-msvc ]] || build_pid=$windows_build
  if wait "$build_pid"; then
    test_tree "$tree" &
  else
    (exit 1) &
  fi
  pids[$tree]=$!
done

status=0
passed=0
failed=0
for tree in "${trees[@]}"; do
  tree_status=0
  wait "${pids[$tree]}" || tree_status=$?
  echo
  echo "======== $tree"
  cat "$logs/$tree.log"
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$tree.log" | tail -n 1 || true)
  if [[ -n $summary ]]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  if [[ $tree_status -ne 0 ]]; then
    status=1
    # A tree that did not get as far as its tests counts as one failure.
    [[ -n $summary ]] || failed=$((failed + 1))
  fi
done

remove_template

# Each tree as the user had it, in the order of the trees.
for tree in "${trees[@]}"; do
  [[ -n ${own_product[$tree]+set} ]] || continue
  restore=(-DSETUP_PRODUCT_FILE="${own_product[$tree]}")
  [[ -z ${own_listing[$tree]} ]] || restore+=(-DSETUP_PINNED_LISTING="${own_listing[$tree]}")
  echo
  if { cmake --preset "$tree" "${restore[@]}" && cmake --build --preset "$tree"; } \
    >"$logs/$tree.restore.log" 2>&1; then
    echo "test.sh: build/$tree is configured and built again for ${own_product[$tree]}," \
      "as it was before the tests"
  else
    echo "test.sh: build/$tree could not be configured and built again for" \
      "${own_product[$tree]} (see $logs/$tree.restore.log); it holds resources/product.cmake" \
      "until: cmake --preset $tree$(printf ' %q' "${restore[@]}")"
    status=1
  fi
done

for image in build/windows/Setup.exe build/windows/custom/Setup.exe build/windows/pinned/Setup.exe \
  build/windows/pinned-exit-code/Setup.exe build/windows-gcc/Setup.exe build/windows-msvc/Setup.exe; do
  echo
  /usr/bin/python3 tests/image/check_image.py --sizes "$image" 2>/dev/null || true
done
# The trees of the test command before the Windows trees shared their tools,
# and the second product became an image of the release tree.
old_trees=()
for tree in ci-host ci-sanitize ci-windows ci-windows-gcc ci-windows-msvc ci-windows-custom \
  windows-custom; do
  [[ -f build/$tree/CMakeCache.txt ]] && old_trees+=("build/$tree")
done
if [[ ${#old_trees[@]} -gt 0 ]]; then
  echo
  echo "Left by an earlier test command and no longer used: ${old_trees[*]}"
  echo "(rm -rf ${old_trees[*]} frees their space)"
fi
echo
echo "total: $passed passed, $failed failed"
exit $status
