#!/usr/bin/env bash
# Builds Setup.exe, the release image, with clang and lld for MinGW-w64, for
# the product definition given (by default the project's own), and the tools,
# which GCC builds in the windows-gcc tree.
set -euo pipefail

usage() {
  cat <<'EOF_USAGE'
usage: build.sh [--product FILE]

Installs the Debian packages the build needs (only those missing), then
builds the release image build/windows/Setup.exe and the tools in
build/windows-gcc/tools (TraceViewer.exe, StandIn.exe, StartBench.exe;
EmptyExit.exe, the benchmark's baseline, also in build/windows/tools).

  --product FILE   the product definition to build for (see "Making it
                   yours" in docs/releasing.md); default:
                   resources/product.cmake. Every run names its definition
                   to the build, so a run without --product goes back to
                   the default.
  --help, -h       this text

It ends with "Built build/windows/Setup.exe (N bytes): {PRODUCT-CODE} "NAME"
version V, pinned (N files)|not pinned, from FILE". Exit status: 0 built; 1
the build failed (a wrong value in the definition is named by the configure
step); 2 wrong usage (an unknown argument, a FILE that does not exist).
EOF_USAGE
}

# shellcheck source=scripts/arguments.sh
source "$(dirname "${BASH_SOURCE[0]}")/arguments.sh"

product=
while [[ $# -gt 0 ]]; do
  case $1 in
    --help | -h)
      usage
      exit 0
      ;;
    --product | --product=*)
      [[ -z $product ]] || usage_error "--product is given twice"
      if [[ $1 == --product=* ]]; then
        product=${1#--product=}
        shift
      else
        [[ $# -ge 2 ]] || usage_error "--product needs a FILE"
        product=$2
        shift 2
      fi
      [[ -n $product ]] || usage_error "--product needs a FILE"
      ;;
    -*)
      usage_error "unknown option ${1%%=*}"
      ;;
    *)
      usage_error "unknown argument \"$1\": build.sh takes only --product FILE"
      ;;
  esac
done

repo=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
if [[ -z $product ]]; then
  product=$repo/resources/product.cmake
fi
# Before anything is installed or configured: a missing file would
# otherwise be kept in the tree's cache as its definition.
[[ -f $product && -r $product ]] ||
  usage_error "--product $product: no such file (or it cannot be read)"
# The build runs at the repository's root: a relative name is the caller's.
product=$(realpath -s -- "$product")
cd -- "$repo"

bash scripts/install-deps.sh
# The tools, then the release image and the benchmark's baseline beside it.
# The preset leaves the test images out (SETUP_TEST_IMAGES): they are the
# test command's.
# A failed step is status 1 whatever the tool's own: make's 2 would read as
# wrong usage.
cmake --preset windows-gcc >/dev/null || exit 1
cmake --build --preset tools || exit 1
cmake --preset windows -DSETUP_PRODUCT_FILE="$product" >/dev/null || exit 1
cmake --build --preset windows --target Setup EmptyExit || exit 1
# The product as the build wrote it down: code, name, version and pins.
built=$(/usr/bin/python3 -c '
import json, sys
product = json.load(open(sys.argv[1], encoding="utf-8"))
pins = "not pinned"
if product.get("pinnedMedium"):
    count = len(json.load(open(product["pinnedMedium"], encoding="utf-8"))["files"])
    pins = "pinned (%d file%s)" % (count, "" if count == 1 else "s")
print("%s \"%s\" version %s, %s" % (product["productCode"], product["productName"],
                                   product["version"], pins))' build/windows/product.json)
echo "Built build/windows/Setup.exe ($(stat -c %s build/windows/Setup.exe) bytes): $built," \
  "from $product"
