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

usage_error() {
  echo "fuzz.sh: $*" >&2
  echo "fuzz.sh: see fuzz.sh --help" >&2
  exit 2
}

seconds=600
if [[ $# -gt 0 ]]; then
  case $1 in
    --help | -h)
      usage
      exit 0
      ;;
    -[0-9]*) ;;
    -*) usage_error "unknown option ${1%%=*}" ;;
  esac
  # Digits only, without a leading zero, which bash would read as octal.
  [[ $1 =~ ^[1-9][0-9]{0,5}$ && $1 -le 604800 ]] ||
    usage_error "SECONDS \"$1\" is not a whole number from 1 to 604800"
  seconds=$1
  shift
fi
[[ $# -eq 0 ]] || usage_error "unknown argument \"$1\": fuzz.sh takes one SECONDS at most"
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
