#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz (AddressSanitizer
# and UndefinedBehaviorSanitizer on). Prints the folder holding them.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -f build/fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUIREL_FUZZ=ON -DQUIREL_PROGRAMS=OFF >/dev/null
fi
cmake --build build/fuzz --target fuzzers -j "${FUZZ_JOBS:-$(nproc)}" >&2
echo build/fuzz
