#!/usr/bin/env bash
# Builds the kept-list benchmark and prints the save and load times of a list of 1,000 entries
# (medians of several runs) beside their goals.
# Usage: bench/list_save.sh [ENTRIES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCLIPWRIGHT_CORE_ONLY=OFF -DCLIPWRIGHT_BENCH=ON \
  -DCLIPWRIGHT_TESTS=OFF >/dev/null
cmake --build build-bench --target list_save_bench >/dev/null
build-bench/bin/list_save_bench "${1:-1000}" "${2:-9}"
