#!/usr/bin/env bash
# Builds the effect benchmarks in release mode and runs them on one core; prints each routine's
# time per 1280 x 720 picture.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCLIPWRIGHT_CORE_ONLY=ON -DCLIPWRIGHT_BENCH=ON \
  -DCLIPWRIGHT_TESTS=OFF >/dev/null
cmake --build build-bench --target effects_bench >/dev/null
taskset -c 0 build-bench/bin/effects_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@"
