#!/usr/bin/env bash
# Runs one fuzz target for a bounded time, starting from its committed seeds.
# New inputs go to a working corpus in the build folder, never to the seeds.
#   run_fuzzer.sh FUZZER SEEDS WORK SECONDS
set -euo pipefail
fuzzer=$1
seeds=$2
work=$3
seconds=$4
mkdir -p "$work/corpus" "$work/crashes"
cd "$work"
"$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/crashes/" "$work/corpus" "$seeds" 2>"$work/log" || {
  status=$?
  tail -n 40 "$work/log"
  exit $status
}
grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added' "$work/log"
