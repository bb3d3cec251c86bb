#!/bin/sh
# The long crash run: a headless writer process is killed with SIGKILL
# hundreds of times in the middle of its writes; after every kill the book
# must pass PRAGMA integrity_check, open through book_open, and hold every
# write the writer had been answered for (and nothing half-written).
#
#   bench/crash_kill.sh [BUILD_DIR] [ROUNDS] [SEED]
#
# BUILD_DIR defaults to build/ (it must hold quirel_tests and quirel-headless);
# ROUNDS defaults to 300. A failing run prints its seed; pass it back as SEED
# to repeat the same sequence of writes and kill times.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
rounds=${2:-300}
tests=$build/quirel_tests
if [ ! -x "$tests" ]; then
  echo "no test program at $tests; build it first (cmake --build $build)" >&2
  exit 2
fi
export QUIREL_CRASH_ROUNDS=$rounds
if [ $# -ge 3 ]; then export QUIREL_CRASH_SEED=$3; fi
start=$(date +%s)
"$tests" --gtest_filter='BookCrash.*' --gtest_color=no
echo "$rounds kills survived in $(( $(date +%s) - start )) s"
