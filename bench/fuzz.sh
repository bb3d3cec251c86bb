#!/usr/bin/env bash
# Runs every libFuzzer target for the given number of seconds (default 60)
# from its seed corpus in tests/fuzz/corpus/<target>, FUZZ_JOBS targets at a
# time (default: one per core). New inputs go to a scratch folder, never into
# the seeds. Any crash, hang (an input over 1 s) or leak fails the run; each
# target's line gives its executions.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
folder=$(tests/fuzz/build.sh) || exit 1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run_target() {
  local target=$1 seconds=$2 scratch=$3
  local name log runs
  name=$(basename "$target")
  log="$scratch/$name.log"
  mkdir -p "$scratch/$name"
  exec >"$scratch/$name.result"
  if "$target" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$scratch/$name-" "$scratch/$name" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
    echo "$name: ${runs:-?} executions, no finding"
  else
    echo "$name: FINDING"
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -n 20
    for artifact in "$scratch/$name"-*; do
      [ -e "$artifact" ] && cp "$artifact" "build/fuzz/" && echo "  kept build/fuzz/$(basename "$artifact")"
    done
    return 1
  fi
}
export -f run_target

ls "$folder"/*_fuzz | xargs -P "${FUZZ_JOBS:-$(nproc)}" -I{} bash -c 'run_target "$@"' _ {} "$seconds" "$scratch" \
  || status=1
cat "$scratch"/*.result
awk '/executions/ {sum += $2} END {print "total: " sum " executions"}' "$scratch"/*.result
exit ${status:-0}
