#!/usr/bin/env bash
# Runs every libFuzzer target for the given number of seconds (default 60)
# from its seed corpus in tests/fuzz/corpus/<target>. New inputs go to a
# scratch folder, never into the seeds. Any crash, hang (an input over 1 s)
# or leak fails the run; the last line of each target gives its executions.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
folder=$(tests/fuzz/build.sh) || exit 1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for target in "$folder"/*_fuzz; do
  name=$(basename "$target")
  mkdir -p "$scratch/$name"
  seeds="tests/fuzz/corpus/$name"
  log="$scratch/$name.log"
  if "$target" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$scratch/$name-" "$scratch/$name" "$seeds" >"$log" 2>&1; then
    runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
    echo "$name: ${runs:-?} executions, no finding"
  else
    status=1
    echo "$name: FINDING"
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -n 20
    for artifact in "$scratch/$name"-*; do
      [ -e "$artifact" ] && cp "$artifact" "build/fuzz/" && echo "  kept build/fuzz/$(basename "$artifact")"
    done
  fi
done
exit $status
