#!/usr/bin/env bash
# Builds clipwright-cli (release with debug info) and compares its conversions with the ffmpeg
# tool's on the same inputs, legacy targets included; extra arguments go to engine_compare.py
# (--input FILE for a video of your own, --runs, --only, --seconds, --cli-options "-pipeline 0").
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench-engine -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLIPWRIGHT_TESTS=OFF >/dev/null
cmake --build build-bench-engine --target clipwright-cli >/dev/null
exec python3 bench/engine_compare.py --cli build-bench-engine/bin/clipwright-cli "$@"
