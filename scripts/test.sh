#!/usr/bin/env bash
# Runs every test. Six build trees, each configured by its CI preset
# (warnings are errors), built and tested side by side:
#   ci-host      host tests against the simulated Windows, the format check
#   ci-sanitize  the host tests under AddressSanitizer and UBSan, fuzz targets
#   ci-windows   the release image (clang and lld) and its tools: image
#                checks, Wine tests, signing
#   ci-windows-gcc   the same built with GCC and GNU ld
#   ci-windows-msvc  the MSVC-ABI image (clang-cl and lld-link): image checks,
#                the stack-probe harness and the Wine tests
#   ci-windows-custom  the release build with another product definition:
#                image checks and the silent-mode Wine group
# Each tree's output goes to build/logs/<tree>.log and is shown when all are
# done, then the size of each image; the last line counts the tests of all
# the trees.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: test.sh

Runs every test: installs what is missing, then configures the six CI
trees afresh (ci-host, ci-sanitize, ci-windows, ci-windows-gcc,
ci-windows-msvc, ci-windows-custom; warnings are errors), builds and tests
them side by side, prints each tree's output (also in build/logs), the
size of each image and a count over all the trees.

  --help, -h   this text

Exit status: 0 when every tree built and passed its tests; 1 otherwise;
2 wrong usage.
EOF
}

usage_error() {
  echo "test.sh: $*" >&2
  echo "test.sh: see test.sh --help" >&2
  exit 2
}

if [[ $# -gt 0 ]]; then
  case $1 in
    --help | -h)
      usage
      exit 0
      ;;
    -*) usage_error "unknown option ${1%%=*}" ;;
    *) usage_error "unknown argument \"$1\": test.sh takes none" ;;
  esac
fi
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
trees=(ci-host ci-sanitize ci-windows ci-windows-gcc ci-windows-msvc ci-windows-custom)
logs=build/logs
mkdir -p "$logs"

declare -A pids
for tree in "${trees[@]}"; do
  # Afresh: a tree from before a toolchain change would keep its compiler.
  cmake --workflow --preset "$tree" --fresh >"$logs/$tree.log" 2>&1 &
  pids[$tree]=$!
done
echo "Building and testing ${trees[*]} (logs in $logs)..."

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

for tree in ci-windows ci-windows-gcc ci-windows-msvc; do
  echo
  /usr/bin/python3 tests/image/check_image.py --sizes "build/$tree/Setup.exe" 2>/dev/null || true
done
echo
echo "total: $passed passed, $failed failed"
exit $status
