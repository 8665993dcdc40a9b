#!/usr/bin/env bash
# A longer fuzzing run than the tests make: every fuzz target, side by side,
# for SECONDS each (default 600), from the committed seeds. New inputs go to
# build/fuzz-long/<target>/corpus; findings to build/fuzz-long/<target>/crashes.
# usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}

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
