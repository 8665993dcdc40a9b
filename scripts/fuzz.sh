#!/usr/bin/env bash
# A longer fuzzing run than the tests make: every fuzz target, side by side,
# for SECONDS each (default 600), from the committed seeds. New inputs go to
# build/fuzz-long/<target>/corpus; findings to build/fuzz-long/<target>/crashes.
# usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail

usage() {
  cat <<'EOF'
usage: fuzz.sh [SECONDS]

Builds the sanitize tree (clang, AddressSanitizer and UBSan) and runs every
fuzz target side by side for SECONDS each, from the committed seeds in
tests/fuzz/corpus. New inputs go to build/fuzz-long/<target>/corpus,
findings to build/fuzz-long/<target>/crashes.

  SECONDS      how long each target runs, 1 to 604800 (default 600)
  --help, -h   this text

Exit status: 0 when every target ran without a finding; 1 when one found a
fault or the build failed; 2 wrong usage.
EOF
}

# shellcheck source=scripts/arguments.sh
source "$(dirname "${BASH_SOURCE[0]}")/arguments.sh"

take_one_number SECONDS 604800 "$@"
seconds=${number:-600}
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
pids=()
for target in argument_text format command_line; do
  bash tests/fuzz/run_fuzzer.sh "$(pwd)/build/sanitize/tests/fuzz/fuzz_$target" \
    "$(pwd)/tests/fuzz/corpus/$target" "$(pwd)/build/fuzz-long/$target" "$seconds" \
    >"build/fuzz-long-$target.txt" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for target in argument_text format command_line; do
  echo "== $target"
  cat "build/fuzz-long-$target.txt"
done
exit $status
