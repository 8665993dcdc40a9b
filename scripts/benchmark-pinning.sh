#!/usr/bin/env bash
# What pinning costs, under Wine: the pinned launcher's check of a 200 MB
# setup program against sha256sum on the same file, a pinned launcher's
# start-up against the unpinned one's, and the two images' sizes.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: benchmark-pinning.sh [--pinned FILE] [RUNS]

Measures what pinning costs, under Wine (a 32-bit prefix in
build/benchmark-pinning/wine), after building the release image and the
tools with scripts/build.sh:
  1. the check's throughput: the pinned launcher hashing a 200 MB setup
     program (the time between its "LpCmdLine is" trace line and the line
     that refuses the file, which matches no pin) against sha256sum on the
     same file in the page cache, the median of 7 runs each;
  2. start-up: "Setup.exe /s" of the pinned launcher starting the stand-in
     setup program against the unpinned launcher doing the same on the same
     medium (StartBench, the two alternating), on the Win7 row;
  3. the sizes of the two images.

  --pinned FILE  the pinned image (default: build/windows/pinned/Setup.exe);
                 its Win7 row must pin a setup program, and for 2. the
                 stand-in and the sample response files that make_medium.sh
                 writes (a medium pinned as make_medium.sh lays it out)
  RUNS           pairs for 2., 1 to 100000 (default 40)
  --help, -h     this text

Exit status: 0 measured; 1 no pinned image, or one that does not pin what
the measurement needs; 2 wrong usage; another code when the build or Wine
failed.
EOF
}

# shellcheck source=scripts/arguments.sh
source "$(dirname "${BASH_SOURCE[0]}")/arguments.sh"

runs=
pinned=
while [[ $# -gt 0 ]]; do
  case $1 in
    --help | -h)
      usage
      exit 0
      ;;
    --pinned)
      [[ -z $pinned ]] || usage_error "--pinned is given twice"
      [[ $# -ge 2 && -n $2 ]] || usage_error "--pinned needs a FILE"
      pinned=$2
      shift
      ;;
    --pinned=*)
      [[ -z $pinned ]] || usage_error "--pinned is given twice"
      pinned=${1#--pinned=}
      [[ -n $pinned ]] || usage_error "--pinned needs a FILE"
      ;;
    -[0-9]*) usage_error "RUNS \"$1\" is not a whole number from 1 to 100000" ;;
    -*) usage_error "unknown option ${1%%=*}" ;;
    *)
      [[ -z $runs ]] || usage_error "unknown argument \"$1\": benchmark-pinning.sh takes one RUNS at most"
      check_whole_number RUNS "$1" 100000
      runs=$1
      ;;
  esac
  shift
done
runs=${runs:-40}
if [[ -n $pinned ]]; then
  [[ -f $pinned ]] || usage_error "--pinned \"$pinned\": no such file"
  pinned=$(cd "$(dirname "$pinned")" && pwd)/$(basename "$pinned")
fi
cd "$(dirname "$0")/.."

bash scripts/build.sh >/dev/null
root=$(pwd)
if [[ -z $pinned ]]; then
  # The pinned image is a test image: the release tree builds it when told to.
  cmake --preset windows -DSETUP_TEST_IMAGES=ON >/dev/null
  cmake --build --preset windows --target SetupPinned >/dev/null
  pinned=$root/build/windows/pinned/Setup.exe
fi
[[ -f $pinned ]] || fail "no pinned image at $pinned: build the release tree with its pinned image, or give --pinned FILE"
unpinned=$root/build/windows/Setup.exe
tools=$root/build/windows-gcc/tools
bench=$root/build/benchmark-pinning
# shellcheck source=scripts/bench_prefix.sh
source scripts/bench_prefix.sh
use_bench_prefix "$bench"

# 1. A medium whose Win7 program is 200 MB that no pin matches: the launcher
# hashes all of it, then refuses it. Made once; random, so nothing in the
# reading path can take a shortcut over it.
big=$bench/big-medium
program=$big/Win7/Install_CD/Setup.exe
size=$((200 * 1024 * 1024))
if [[ ! -f $program || $(stat -c %s "$program") -ne $size ]]; then
  mkdir -p "$(dirname "$program")"
  head -c "$size" /dev/urandom >"$program.new"
  mv "$program.new" "$program"
fi
cp "$pinned" "$big/Setup.exe"
cat "$program" >/dev/null

# H:MM:SS.mmm of the trace line whose message starts with $2, among the
# viewer's JSON records in $1, as milliseconds since midnight.
trace_ms() {
  local clock
  clock=$(sed -n "s/.*\"text\":\"\\([0-9]*:[0-9]*:[0-9]*\\.[0-9]*\\) \\[[ 0-9A-F]*\\] $2.*/\\1/p" \
    <<<"$1" | head -n 1)
  [[ -n $clock ]] || return 1
  IFS=:. read -r h m s ms <<<"$clock"
  echo $(((10#$h * 3600 + 10#$m * 60 + 10#$s) * 1000 + 10#$ms))
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

checks=()
sums=()
for _ in 1 2 3 4 5 6 7; do
  records=$(wine "$tools/TraceViewer.exe" --json --cwd "$(win "$big")" -- \
    "\"$(win "$big")\\Setup.exe\"" 2>/dev/null || true)
  start=$(trace_ms "$records" "LpCmdLine is:") ||
    fail "the pinned launcher traced no command line: $records"
  end=$(trace_ms "$records" "Pinned file does not match:") ||
    fail "the pinned launcher did not hash the Win7 program (does it pin one?): $records"
  # A run across midnight.
  checks+=($(((end - start + 86400000) % 86400000)))
  begin=$(date +%s%N)
  sha256sum "$program" >/dev/null
  sums+=($((($(date +%s%N) - begin) / 1000000)))
done
check=$(printf '%s\n' "${checks[@]}" | median)
sum=$(printf '%s\n' "${sums[@]}" | median)
echo "== The check on a 200 MB setup program (7 runs): the pinned launcher against sha256sum"
awk -v c="$check" -v s="$sum" -v runs_c="${checks[*]}" -v runs_s="${sums[*]}" 'BEGIN {
  printf "launcher  median %d ms, %.0f MB/s (runs: %s)\n", c, 200 / (c / 1000), runs_c
  printf "sha256sum median %d ms, %.0f MB/s (runs: %s)\n", s, 200 / (s / 1000), runs_s
  printf "throughput %.0f %% of sha256sum'\''s\n", 100 * s / c
}'
echo

# 2. One medium, made by make_medium.sh with the pinned launcher (which
# checks the stand-in and the samples against its pins), with the unpinned
# launcher beside it as Unpinned.exe: one current directory for both.
# The rows of the medium the build pinned the image to (product.json beside
# it names the folder), copied whole; without one, the stand-in and samples.
medium=$bench/medium
rm -rf "$medium"
rows=()
if [[ -f $(dirname "$pinned")/product.json ]]; then
  folder=$(/usr/bin/python3 -c 'import json, sys
print(json.load(open(sys.argv[1], encoding="utf-8")).get("pinnedMediumFolder") or "")' \
    "$(dirname "$pinned")/product.json")
  if [[ -n $folder ]]; then
    for row in "$folder"/*/Install_CD; do
      rows+=(--row "$(basename "$(dirname "$row")")=$row")
    done
  fi
fi
bash tools/make_medium.sh "${rows[@]}" "$medium" "$pinned" "$tools/StandIn.exe" >/dev/null ||
  fail "the pinned image pins neither its medium's files nor the stand-in with the sample response files; 2. needs a medium so pinned"
cp "$unpinned" "$medium/Unpinned.exe"
at=$(win "$medium")
echo "== Setup.exe /s starting the stand-in: pinned (A) against unpinned (B)"
wine "$tools/StartBench.exe" --runs "$runs" --cwd "$at" \
  --a "\"$at\\Setup.exe\" /s" --b "\"$at\\Unpinned.exe\" /s"
echo

echo "== The images"
printf 'pinned   %s bytes  %s\n' "$(stat -c %s "$pinned")" "$pinned"
printf 'unpinned %s bytes  %s\n' "$(stat -c %s "$unpinned")" "$unpinned"
