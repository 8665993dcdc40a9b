#!/usr/bin/env bash
# Runs one fuzz target for a bounded time, starting from its committed seeds.
# New inputs go to a working corpus in the build folder, never to the seeds.
# SEEDS.flags, beside the seed folder, may hold extra libFuzzer flags for that
# target, one a line ('#' starts a comment): a target whose interesting
# inputs are longer than libFuzzer's default -max_len says so there.
#   run_fuzzer.sh FUZZER SEEDS WORK SECONDS
set -euo pipefail
# Absolute, since the run happens inside WORK.
fuzzer=$(realpath "$1")
seeds=$(realpath "$2")
work=$(realpath -m "$3")
seconds=$4
flags=()
if [[ -f "$seeds.flags" ]]; then
  while read -r line; do
    line=${line%%#*}
    line=${line%"${line##*[![:space:]]}"}
    [[ -z $line ]] || flags+=("$line")
  done <"$seeds.flags"
fi
mkdir -p "$work/corpus" "$work/crashes"
cd "$work"
"$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
  ${flags[@]+"${flags[@]}"} -artifact_prefix="$work/crashes/" "$work/corpus" "$seeds" 2>"$work/log" || {
  status=$?
  tail -n 40 "$work/log"
  exit $status
}
grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added' "$work/log"
