#!/usr/bin/env bash
# Start-up benchmark under Wine. StartBench runs inside Wine and alternates
# its two command lines, so that Wine's own start-up cost is not measured:
#   1. Setup.exe on a medium without the row's setup program (it traces,
#      finds nothing to start, ends) against an empty no-CRT program that
#      only calls ExitProcess;
#   2. "Setup.exe /s" starting the stand-in setup program against the
#      stand-in started directly with the same command line.
# usage: scripts/benchmark.sh [RUNS]   (default 40)
set -euo pipefail

usage() {
  cat <<'EOF'
usage: benchmark.sh [RUNS]

Measures start-up under Wine (a 32-bit prefix in build/benchmark/wine),
after building the release image with scripts/build.sh:
  1. Setup.exe on a medium without the row's setup program against
     EmptyExit.exe, an empty program without a C runtime;
  2. "Setup.exe /s" starting the stand-in setup program against the
     stand-in started directly with the same command line.
The two of each pair alternate in one run; it prints the ratio of the
medians and the spread of the per-pair ratios.

  RUNS         pairs per measurement, 1 to 100000 (default 40)
  --help, -h   this text

Exit status: 0 measured; 2 wrong usage; another code when the build or
Wine failed.
EOF
}

# shellcheck source=scripts/arguments.sh
source "$(dirname "${BASH_SOURCE[0]}")/arguments.sh"

take_one_number RUNS 100000 "$@"
runs=${number:-40}
cd "$(dirname "$0")/.."

bash scripts/build.sh >/dev/null
bench=$(pwd)/build/benchmark
# The tools from GCC's tree; the baseline from the release image's, built
# with its compiler and flags.
tools=$(pwd)/build/windows-gcc/tools
empty_exit=$(pwd)/build/windows/tools/EmptyExit.exe
# shellcheck source=scripts/bench_prefix.sh
source scripts/bench_prefix.sh
use_bench_prefix "$bench"

rm -rf "$bench/empty-medium" "$bench/medium"
bash tools/make_medium.sh "$bench/empty-medium" build/windows/Setup.exe "$tools/StandIn.exe" >/dev/null
rm "$bench/empty-medium/Win7/Install_CD/Setup.exe"
bash tools/make_medium.sh "$bench/medium" build/windows/Setup.exe "$tools/StandIn.exe" >/dev/null

empty=$(win "$bench/empty-medium")
medium=$(win "$bench/medium")
standin="$medium\\Win7\\Install_CD\\Setup.exe"

echo "== Setup.exe, no setup program on the medium (A) against EmptyExit.exe (B)"
wine "$tools/StartBench.exe" --runs "$runs" --cwd "$empty" \
  --a "\"$empty\\Setup.exe\"" --b "\"$(win "$empty_exit")\""
echo
echo "== Setup.exe /s starting the stand-in (A) against the stand-in started directly (B)"
wine "$tools/StartBench.exe" --runs "$runs" --cwd "$medium" \
  --a "\"$medium\\Setup.exe\" /s" \
  --b "$standin /s /f1 \" $medium\\Win7\\Install_CD\\setup.iss \""
